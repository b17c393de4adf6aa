#pragma once

#include "library/StringEnum.h"
#include "platform/media/MediaFileWriter.h"
#include "platform/media/SerialQueue.h"

#include <QFuture>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The source of an audio buffer; each gets its own track.
enum class AudioKind { system, microphone };
template <> struct StringEnumCases<AudioKind> {
    static constexpr std::array cases{
        std::pair{AudioKind::system, "system"},
        std::pair{AudioKind::microphone, "microphone"},
    };
};

// How a capture's media file ended.
struct FinalizeResult {
    enum class Kind {
        done,        // the writer finished; `status` and `error` as it reports them
        noWriter,    // there was no writer
        notStarted,  // the writer never started writing, or had failed
    };
    Kind kind = Kind::noWriter;
    MediaFileWriter::Status status = MediaFileWriter::Status::unknown;
    std::optional<QString> error;
    // Wall-clock span of what was written: the file's time zero and the end of
    // its last sample, in microseconds; nothing when nothing was written.
    std::optional<qint64> firstSampleUs;
    std::optional<qint64> lastSampleEndUs;
};

// Why a capture's writer stopped mid-recording.
struct WriteFailure {
    QString reason;  // the file system's or FFmpeg's own text
    bool diskFull = false;
};

// The writer state of one capture. Samples arrive from the device threads and
// are handled one at a time on the session's own writer thread
// ("com.mirvel.writer"), the only place that touches the state below, so each
// capture has its own writer state and none outlives its finalize.
//
// The writer is made on that thread as its first task, alongside the devices
// opening, and samples that arrive meanwhile wait behind it. It starts once
// every wanted audio source has delivered its first buffer (each source's track
// takes that buffer's format), or once 200 audio buffers wait. The system
// audio's track always comes before the microphone's, each named for players
// ("System audio", "Microphone"). The file begins
// with the oldest sample kept, so nothing captured after the devices opened is
// dropped.
//
// A write that fails (a full disk) ends the writing: what was written stays
// playable, the failure is reported once and later samples are dropped.
class CaptureSession {
public:
    struct Plan {
        bool audioOnly = false;
        bool wantsSystemAudio = true;
        bool wantsMicrophone = false;
    };
    struct Writer {
        std::unique_ptr<MediaFileWriter> writer;
        std::optional<int> videoInput;  // nothing for audio only
    };
    // Makes the writer with its video input; throws a UserFacingError.
    using MakeWriter = std::function<Writer()>;
    // Runs on the writer thread, once.
    using FailureHandler = std::function<void(const WriteFailure&)>;

    // At most this many screen frames wait for the writer to start.
    static constexpr std::size_t pendingVideoCap = 30;
    // The writer starts at the latest when this many audio buffers wait.
    static constexpr std::size_t pendingAudioCap = 200;
    // Screen frames queued for the writer thread beyond this are dropped, so a
    // slow encoder costs frames, never memory or the device threads' time.
    static constexpr int videoQueueDepth = 6;

    CaptureSession(MakeWriter makeWriter, Plan plan, FailureHandler onWriteFailure = {});
    ~CaptureSession();

    // Finished once the writer is made; carries its exception when it could not be.
    QFuture<void> writerReady() const { return m_writerReady; }

    // Any thread.
    void deliverVideo(VideoSample sample);
    void deliverAudio(AudioSample sample, AudioKind kind);
    // Frames dropped before the writer thread took them.
    qint64 droppedVideoFrames() const { return m_droppedVideo.load(); }

    // Finishes the file on the writer thread, after the samples already
    // queued; later samples are ignored.
    QFuture<FinalizeResult> finalize();

private:
    void appendVideo(const VideoSample& sample);
    void handleAudio(const AudioSample& sample, AudioKind kind);
    void appendAudio(const AudioSample& sample, AudioKind kind);
    bool startWriter(qint64 currentTimeUs);
    void wrote(qint64 endUs);
    void failWriting();
    FinalizeResult finalizeWriter();
    // Adds a track for each source heard so far: system audio, then the microphone.
    void addAudioInputs();
    std::optional<int>& inputFor(AudioKind kind);
    // The first sample's format of the source, until its track is added.
    std::optional<MediaFileWriter::AudioSettings>& formatFor(AudioKind kind);
    static QString trackTitle(AudioKind kind);
    QString writerErrorText() const;

    std::unique_ptr<MediaFileWriter> m_writer;
    std::optional<int> m_videoInput;
    std::optional<int> m_systemAudioInput;
    std::optional<int> m_microphoneInput;
    std::optional<MediaFileWriter::AudioSettings> m_systemFormat;
    std::optional<MediaFileWriter::AudioSettings> m_microphoneFormat;
    bool m_writerStarted = false;
    bool m_writingFailed = false;
    std::optional<qint64> m_firstSampleUs;
    std::optional<qint64> m_lastSampleEndUs;
    std::deque<VideoSample> m_pendingVideo;
    std::vector<std::pair<AudioSample, AudioKind>> m_pendingAudio;
    const Plan m_plan;
    FailureHandler m_onWriteFailure;
    std::atomic<int> m_queuedVideo = 0;
    std::atomic<qint64> m_droppedVideo = 0;
    // Last, so its thread has ended before the state above goes.
    SerialQueue m_writerQueue{"com.mirvel.writer"};
    QFuture<void> m_writerReady;
};

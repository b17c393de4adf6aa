#pragma once

#include "platform/media/MediaSample.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;

// Encodes samples into one media file: HEVC video (libx265) and AAC audio, one
// track per input, in an MPEG-4 or M4A file. Inputs are added before writing
// starts; the file is created when writing starts, readable by its owner
// alone (0600): it records a meeting. Not thread-safe: one thread
// (the writer queue) owns it.
//
// The writer never removes what it wrote: a failure or the destructor closes
// the file, and a fragmented file plays up to the last fragment written.
class MediaFileWriter {
public:
    enum class FileType { mpeg4, m4a };
    // `fragmented` writes the file in one-second fragments, each playable once
    // written, so a crash, a kill or a full disk loses at most the last second.
    enum class Layout { whole, fragmented };
    // The integer values are the ones reported in finalize messages.
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    struct VideoSettings {
        int width = 0;
        int height = 0;
        int framesPerSecond = 0;
        qint64 averageBitRate = 0;
        float quality = 0;  // 0..1, higher is better
        int maxKeyFrameInterval = 0;
    };
    struct AudioSettings {
        int channels = 0;
        int sampleRate = 0;
        qint64 bitRate = 0;
        QString title;  // the track's name in players; empty: none
    };

    // Throws MediaError when the container cannot be prepared.
    MediaFileWriter(QString path, FileType type, Layout layout = Layout::whole);
    // Finishes a file still being written.
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter&) = delete;
    MediaFileWriter& operator=(const MediaFileWriter&) = delete;

    const QString& path() const { return m_path; }
    Status status() const { return m_status; }
    // FFmpeg's description of the failure that set `failed`.
    const std::optional<QString>& error() const { return m_error; }
    // The failure was the file system running out of space (or of quota).
    bool failedForSpace() const { return m_failedForSpace; }

    // Index of the new input; nothing when the encoder cannot be opened or
    // writing has started.
    std::optional<int> addVideoInput(const VideoSettings& settings);
    std::optional<int> addAudioInput(const AudioSettings& settings);

    // Creates the file and writes its header; false (status failed) on error.
    bool startWriting();
    // Source time (microseconds) that becomes time zero of every track.
    void startSession(qint64 sourceTimeUs);
    bool sessionStarted() const { return m_sessionStart.has_value(); }

    // Encode one sample; false when writing failed (status failed). Samples
    // before the session start are trimmed or skipped.
    bool appendVideo(int input, const VideoSample& sample);
    bool appendAudio(int input, const AudioSample& sample);

    // Video frames skipped because an earlier frame already filled their slot.
    qint64 skippedVideoFrames() const { return m_skippedVideoFrames; }

    // Flushes the encoders and closes the file: status completed, or failed.
    void finishWriting();

private:
    struct Input;
    bool fail(const QString& message);
    bool fail(int code);
    bool encode(Input& input, AVFrame* frame);
    bool startVideoBlack(Input& input);
    bool encodeAudioFrames(Input& input, bool flushAll);
    bool feedAudio(Input& input, const uint8_t* pcm, int frames);

    QString m_path;
    Layout m_layout;
    AVFormatContext* m_output = nullptr;
    std::vector<std::unique_ptr<Input>> m_inputs;
    Status m_status = Status::unknown;
    std::optional<QString> m_error;
    bool m_failedForSpace = false;
    std::optional<qint64> m_sessionStart;
    qint64 m_skippedVideoFrames = 0;
};

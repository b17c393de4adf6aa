/*
 * The writer side of one capture. The media file writer is built as a job on m_writerQueue, and
 * every video and audio sample from the devices is posted to that same queue and appended there.
 * Samples that arrive before the writer starts are held back. The writer starts once every planned
 * audio source has sent a sample, or once the audio buffer is full, and time zero is the oldest
 * sample held. After a failed write, later appends are skipped and the failure handler is called.
 * finalize() finishes the file and clears the writer state.
 */
#include "capture/CaptureSession.h"

#include "capture/CaptureLog.h"

#include <QCoreApplication>

#include <algorithm>

CaptureSession::CaptureSession(MakeWriter makeWriter, Plan plan, FailureHandler onWriteFailure)
    : m_plan(plan), m_onWriteFailure(std::move(onWriteFailure))
{
    // makeWriter runs on the writer queue, not on the caller's thread; m_writerReady holds that
    // job.
    m_writerReady = m_writerQueue.async([this, makeWriter = std::move(makeWriter)] {
        Writer made = makeWriter();
        m_writer = std::move(made.writer);
        m_videoInput = made.videoInput;
    });
}

CaptureSession::~CaptureSession() = default;

void CaptureSession::deliverVideo(VideoSample sample)
{
    // When videoQueueDepth frames are already waiting, a new frame is counted as dropped instead
    // of queued. The queued job decrements the counter before appending, so the slot frees up even
    // when appendVideo skips the frame.
    if (m_queuedVideo.load() >= videoQueueDepth) {
        ++m_droppedVideo;
        return;
    }
    ++m_queuedVideo;
    m_writerQueue.post([this, sample = std::move(sample)] {
        --m_queuedVideo;
        appendVideo(sample);
    });
}

void CaptureSession::deliverAudio(AudioSample sample, AudioKind kind)
{
    // Audio is never dropped at this point, unlike video.
    m_writerQueue.post([this, sample = std::move(sample), kind] { handleAudio(sample, kind); });
}

QFuture<FinalizeResult> CaptureSession::finalize()
{
    return m_writerQueue.async([this] { return finalizeWriter(); });
}

QString CaptureSession::writerErrorText() const
{
    // Falls back to the text "nil" when the writer reports no error.
    return m_writer->error().value_or(QStringLiteral("nil"));
}

std::optional<int>& CaptureSession::inputFor(AudioKind kind)
{
    return kind == AudioKind::system ? m_systemAudioInput : m_microphoneInput;
}

std::optional<MediaFileWriter::AudioSettings>& CaptureSession::formatFor(AudioKind kind)
{
    return kind == AudioKind::system ? m_systemFormat : m_microphoneFormat;
}

void CaptureSession::appendVideo(const VideoSample& sample)
{
    // Without a video input, as in an audio-only capture, frames are ignored.
    if (!m_writer || !m_videoInput || m_writingFailed)
        return;
    if (!m_writerStarted) {
        m_pendingVideo.push_back(sample);
        // Until the writer starts, only the newest pendingVideoCap frames are kept; the oldest go
        // first.
        while (m_pendingVideo.size() > pendingVideoCap)
            m_pendingVideo.pop_front();
        return;
    }
    if (m_writer->status() != MediaFileWriter::Status::writing)
        return;
    if (!m_writer->appendVideo(*m_videoInput, sample)) {
        logCaptureError(QStringLiteral("video append failed: ") + writerErrorText());
        failWriting();
        return;
    }
    // A video frame counts as ending at its own time stamp; no frame duration is added.
    wrote(sample.timeUs);
}

void CaptureSession::wrote(qint64 endUs)
{
    // Keeps the latest end seen so far; the first call uses endUs as its own seed.
    m_lastSampleEndUs = std::max(m_lastSampleEndUs.value_or(endUs), endUs);
}

void CaptureSession::handleAudio(const AudioSample& sample, AudioKind kind)
{
    if (!m_writer || m_writingFailed)
        return;
    if (!m_writerStarted) {
        // The first sample of each kind fixes that track's format. Mono gets 80000 and anything
        // wider 128000 as its bit rate.
        std::optional<MediaFileWriter::AudioSettings>& format = formatFor(kind);
        if (!format) {
            logCaptureInfo(QStringLiteral("%1 audio format: %2Hz, %3ch")
                               .arg(rawValue(kind), QString::number(double(sample.sampleRate), 'f', 1))
                               .arg(sample.channels));
            format = MediaFileWriter::AudioSettings{sample.channels, sample.sampleRate,
                                                    sample.channels < 2 ? 80000 : 128000, trackTitle(kind)};
        }
        // The writer waits while a planned source has not sounded yet. For example, if both
        // sources are planned and only the microphone has arrived, its samples are buffered up to
        // pendingAudioCap.
        const bool sourceMissing = (m_plan.wantsSystemAudio && !m_systemFormat)
                                   || (m_plan.wantsMicrophone && !m_microphoneFormat);
        if (sourceMissing && m_pendingAudio.size() < pendingAudioCap) {
            m_pendingAudio.emplace_back(sample, kind);
            return;
        }
        // Once the cap is reached, the writer starts with only the formats seen so far. A source
        // that arrives later has no input, so appendAudio skips its samples.
        if (m_pendingAudio.size() >= pendingAudioCap)
            logCaptureError(QStringLiteral(
                "Audio buffer cap reached waiting for second source; starting writer with whatever's registered."));
        addAudioInputs();
        // startWriter has already logged and reported the failure.
        if (!startWriter(sample.timeUs))
            return;
    }
    appendAudio(sample, kind);
}

void CaptureSession::addAudioInputs()
{
    // Whichever source sounded first, players list the call before the user's
    // own voice.
    for (const AudioKind kind : {AudioKind::system, AudioKind::microphone}) {
        const std::optional<MediaFileWriter::AudioSettings>& format = formatFor(kind);
        if (!format)
            continue;
        inputFor(kind) = m_writer->addAudioInput(*format);
        if (!inputFor(kind))
            logCaptureError(rawValue(kind) + QStringLiteral(" audio: writer rejected input"));
    }
}

QString CaptureSession::trackTitle(AudioKind kind)
{
    switch (kind) {
    //: Name of the recording's audio track of the call (what the computer plays), shown by media players
    case AudioKind::system: return QCoreApplication::translate("CaptureSession", "System audio");
    //: Name of the recording's audio track of the user's microphone, shown by media players
    case AudioKind::microphone: return QCoreApplication::translate("CaptureSession", "Microphone");
    }
    // Reached only for a kind outside the enum.
    return {};
}

bool CaptureSession::startWriter(qint64 currentTimeUs)
{
    if (!m_writer->startWriting()) {
        logCaptureError(QStringLiteral("startWriting failed: ") + writerErrorText());
        failWriting();
        return false;
    }
    m_writerStarted = true;
    // Time zero is the oldest sample kept, whichever source it came from.
    qint64 start = currentTimeUs;
    if (!m_pendingVideo.empty())
        start = std::min(start, m_pendingVideo.front().timeUs);
    for (const auto& pending : m_pendingAudio)
        start = std::min(start, pending.first.timeUs);
    m_writer->startSession(start);
    m_firstSampleUs = start;
    // std::exchange empties the buffers before the replay, so appendVideo and appendAudio, which
    // now see the writer started, append the samples instead of holding them again.
    for (const VideoSample& frame : std::exchange(m_pendingVideo, {}))
        appendVideo(frame);
    for (const auto& [buffer, kind] : std::exchange(m_pendingAudio, {}))
        appendAudio(buffer, kind);
    return true;
}

void CaptureSession::appendAudio(const AudioSample& sample, AudioKind kind)
{
    const std::optional<int>& input = inputFor(kind);
    if (!m_writer || !input || m_writingFailed || m_writer->status() != MediaFileWriter::Status::writing)
        return;
    if (!m_writer->appendAudio(*input, sample)) {
        logCaptureError(rawValue(kind) + QStringLiteral(" append failed: ") + writerErrorText());
        failWriting();
        return;
    }
    // The end time is the start plus frames over rate, in µs. For example, 480 frames at 48000 Hz
    // starting at 1000000 end at 1010000.
    wrote(sample.timeUs + qint64(sample.frameCount()) * 1000000 / sample.sampleRate);
}

void CaptureSession::failWriting()
{
    // The flag stops every later append, and the buffers are dropped unwritten. The handler gets
    // the error text and whether the disk ran out of space.
    m_writingFailed = true;
    m_pendingVideo.clear();
    m_pendingAudio.clear();
    if (m_onWriteFailure)
        m_onWriteFailure({writerErrorText(), m_writer->failedForSpace()});
}

FinalizeResult CaptureSession::finalizeWriter()
{
    m_pendingVideo.clear();
    m_pendingAudio.clear();
    if (!m_writer)
        return {};
    FinalizeResult result;
    // Only a writer that started and is still writing gets finished. A failed or never-started
    // writer gives notStarted with no times.
    if (m_writerStarted && m_writer->status() == MediaFileWriter::Status::writing) {
        m_writer->finishWriting();
        result = {FinalizeResult::Kind::done, m_writer->status(), m_writer->error(), m_firstSampleUs,
                  m_lastSampleEndUs};
    } else {
        result = {FinalizeResult::Kind::notStarted, MediaFileWriter::Status::unknown, std::nullopt, std::nullopt,
                  std::nullopt};
    }
    // Samples still in flight find no writer and go.
    m_writer.reset();
    m_videoInput.reset();
    m_systemAudioInput.reset();
    m_microphoneInput.reset();
    m_systemFormat.reset();
    m_microphoneFormat.reset();
    m_writerStarted = false;
    m_writingFailed = false;
    m_firstSampleUs.reset();
    m_lastSampleEndUs.reset();
    return result;
}

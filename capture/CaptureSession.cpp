#include "capture/CaptureSession.h"

#include "capture/CaptureLog.h"

CaptureSession::CaptureSession(std::unique_ptr<MediaFileWriter> writer, std::optional<int> videoInput, Plan plan)
    : m_writer(std::move(writer)), m_videoInput(videoInput), m_plan(plan)
{
}

CaptureSession::~CaptureSession() = default;

void CaptureSession::deliverVideo(VideoSample sample)
{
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
    m_writerQueue.post([this, sample = std::move(sample), kind] { handleAudio(sample, kind); });
}

QFuture<FinalizeResult> CaptureSession::finalize()
{
    return m_writerQueue.async([this] { return finalizeWriter(); });
}

QString CaptureSession::writerErrorText() const
{
    return m_writer->error().value_or(QStringLiteral("nil"));
}

std::optional<int>& CaptureSession::inputFor(AudioKind kind)
{
    return kind == AudioKind::system ? m_systemAudioInput : m_microphoneInput;
}

void CaptureSession::appendVideo(const VideoSample& sample)
{
    if (!m_writer || !m_videoInput)
        return;
    if (!m_writerStarted) {
        m_pendingVideo.push_back(sample);
        while (m_pendingVideo.size() > pendingVideoCap)
            m_pendingVideo.pop_front();
        return;
    }
    switch (m_writer->status()) {
    case MediaFileWriter::Status::writing:
        if (!m_writer->sessionStarted())
            m_writer->startSession(sample.timeUs);
        if (!m_writer->appendVideo(*m_videoInput, sample))
            logCaptureError(QStringLiteral("video append failed: ") + writerErrorText());
        break;
    case MediaFileWriter::Status::failed:
        logCaptureError(QStringLiteral("appendVideo: writer is failed: ") + writerErrorText());
        break;
    default:
        break;
    }
}

void CaptureSession::handleAudio(const AudioSample& sample, AudioKind kind)
{
    // A writer that failed to start cannot start again: its buffers go.
    if (!m_writer || (m_writer->status() == MediaFileWriter::Status::failed && !m_writerStarted))
        return;
    const QString kindText = rawValue(kind);
    std::optional<int>& input = inputFor(kind);
    if (!input && m_writer->status() == MediaFileWriter::Status::unknown) {
        logCaptureInfo(QStringLiteral("%1 audio format: %2Hz, %3ch")
                           .arg(kindText, QString::number(double(sample.sampleRate), 'f', 1))
                           .arg(sample.channels));
        input = m_writer->addAudioInput({sample.channels, sample.sampleRate, sample.channels < 2 ? 80000 : 128000});
        if (!input) {
            logCaptureError(kindText + QStringLiteral(" audio: writer rejected input"));
            return;
        }
    }
    if (!m_writerStarted) {
        const bool sourceMissing = (m_plan.wantsSystemAudio && !m_systemAudioInput)
                                   || (m_plan.wantsMicrophone && !m_microphoneInput);
        if (sourceMissing && m_pendingAudio.size() < pendingAudioCap) {
            m_pendingAudio.emplace_back(sample, kind);
            return;
        }
        if (m_pendingAudio.size() >= pendingAudioCap)
            logCaptureError(QStringLiteral(
                "Audio buffer cap reached waiting for second source; starting writer with whatever's registered."));
        if (!startWriter())
            return;
    }
    appendAudio(sample, kind);
}

bool CaptureSession::startWriter()
{
    if (!m_writer->startWriting()) {
        logCaptureError(QStringLiteral("startWriting failed: ") + writerErrorText());
        return false;
    }
    m_writerStarted = true;
    for (const VideoSample& frame : std::exchange(m_pendingVideo, {}))
        appendVideo(frame);
    for (const auto& [buffer, kind] : std::exchange(m_pendingAudio, {}))
        appendAudio(buffer, kind);
    return true;
}

void CaptureSession::appendAudio(const AudioSample& sample, AudioKind kind)
{
    const std::optional<int>& input = inputFor(kind);
    if (!m_writer || !input)
        return;
    switch (m_writer->status()) {
    case MediaFileWriter::Status::writing:
        if (!m_writer->sessionStarted()) {
            // A screen capture's file begins with its first frame.
            if (!m_plan.audioOnly)
                return;
            m_writer->startSession(sample.timeUs);
        }
        if (!m_writer->appendAudio(*input, sample))
            logCaptureError(rawValue(kind) + QStringLiteral(" append failed: ") + writerErrorText());
        break;
    case MediaFileWriter::Status::failed:
        logCaptureError(QStringLiteral("append") + rawValue(kind) + QStringLiteral(": writer is failed: ")
                        + writerErrorText());
        break;
    default:
        break;
    }
}

FinalizeResult CaptureSession::finalizeWriter()
{
    m_pendingVideo.clear();
    m_pendingAudio.clear();
    if (!m_writer)
        return {FinalizeResult::Kind::noWriter, MediaFileWriter::Status::unknown, std::nullopt};
    FinalizeResult result;
    if (m_writerStarted && m_writer->status() == MediaFileWriter::Status::writing) {
        m_writer->finishWriting();
        result = {FinalizeResult::Kind::done, m_writer->status(), m_writer->error()};
    } else {
        m_writer->cancelWriting();
        result = {FinalizeResult::Kind::notStarted, MediaFileWriter::Status::unknown, std::nullopt};
    }
    // Samples still in flight find no writer and go.
    m_writer.reset();
    m_videoInput.reset();
    m_systemAudioInput.reset();
    m_microphoneInput.reset();
    m_writerStarted = false;
    return result;
}

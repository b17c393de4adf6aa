#include "transcription/TranscriptionManager.h"

#include "library/Recording.h"
#include "library/RecordingStore.h"

TranscriptionManager::TranscriptionManager(QObject* parent) : QObject(parent) {}

bool TranscriptionManager::isTranscribing(const QUuid& recordingId) const
{
    return m_status.isWorking() && m_status.recordingId == recordingId;
}

QCoro::Task<> TranscriptionManager::transcribe(Recording recording, RecordingStore&, std::optional<QString>,
                                               std::optional<TranscriptionSource>)
{
    if (m_status.isWorking())
        co_return;
    // The transcription engines are not part of this build yet: the job ends at
    // once in its failed state, so callers and views see an honest outcome.
    //: Shown in a meeting's transcript area when transcription cannot run in this build
    setStatus(Status::failed(recording.id, tr("Transcription is not available yet in this version of Mirvel.")));
}

void TranscriptionManager::dismissError()
{
    if (m_status.kind == Status::Kind::failed)
        setStatus(Status::idle());
}

void TranscriptionManager::setStatus(Status status)
{
    m_status = std::move(status);
    emit statusChanged();
}

#include "notes/NotesManager.h"

#include "library/Recording.h"
#include "library/RecordingStore.h"

NotesManager::NotesManager(QObject* parent) : QObject(parent) {}

bool NotesManager::isGenerating(const QUuid& recordingId) const
{
    return m_status.kind == Status::Kind::generating && m_status.recordingId == recordingId;
}

std::optional<QString> NotesManager::errorMessage(const QUuid& recordingId) const
{
    if (m_status.kind == Status::Kind::failed && m_status.recordingId == recordingId)
        return m_status.message;
    return std::nullopt;
}

void NotesManager::clearError()
{
    if (m_status.kind == Status::Kind::failed)
        setStatus(Status::idle());
}

QCoro::Task<> NotesManager::generate(Recording recording, RecordingStore&)
{
    const std::optional<QString> transcript = recording.speakerAttributedTranscript();
    if (!transcript || transcript->isEmpty()) {
        setStatus(Status::failed(recording.id, QStringLiteral("Transcribe the meeting first before generating notes.")));
        co_return;
    }
    if (m_status.kind == Status::Kind::generating)
        co_return;
    // No notes engine is part of this build yet; choosing one fails before the
    // status ever shows `generating`, as a failed engine choice does.
    //: Shown in a meeting's notes area when notes cannot be generated in this build
    setStatus(Status::failed(recording.id, tr("Notes generation is not available yet in this version of Mirvel.")));
}

void NotesManager::setStatus(Status status)
{
    m_status = std::move(status);
    emit statusChanged();
}

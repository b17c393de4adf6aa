/*
 * Runs notes generation and refinement for meetings and publishes their progress as two separate
 * statuses, each with its own change signal. Every entry point first checks its status and drops a
 * request while work is under way. It then picks an engine, sets a busy status, awaits the engine,
 * and writes the result into the store's current copy of the meeting through storeWhenWritten.
 * Refinement needs two calls in order: startRefinement ends in awaitingAnswers with critique and
 * questions, and submitAnswers revises only from that state for the same meeting. Any failure
 * becomes a failed status that carries the meeting id and a message.
 */
#include "notes/NotesManager.h"

#include "languagemodels/NotesEngineSelection.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "library/StatusFailure.h"
#include "platform/UserFacingError.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// The transcript every engine is given: speaker-attributed when any segment
// carries a speaker, else the plain transcript; nothing when empty.
std::optional<QString> transcriptOf(const Recording& recording)
{
    // An empty transcript is folded into nullopt, so callers only have to test for absence.
    std::optional<QString> transcript = recording.speakerAttributedTranscript();
    if (transcript && transcript->isEmpty())
        return std::nullopt;
    return transcript;
}

// Awaits the notes being written and stores them in the meeting as the store
// holds it now. Returns why that failed (`deletedText` when the meeting was
// deleted meanwhile), or nothing once the notes are saved.
QCoro::Task<std::optional<QString>> storeWhenWritten(QCoro::Task<MeetingNotes> writing, QUuid recordingId,
                                                     RecordingStore& store, QString deletedText)
{
    std::optional<MeetingNotes> notes;
    // The exception is kept and turned into text after the try, so whatever type the engine threw
    // ends up in one message path.
    std::exception_ptr failure;
    try {
        notes = co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return failureText(failure);
    // The meeting is read again by id rather than taken from the caller's copy, so edits made
    // while the engine ran survive and only the notes are replaced.
    std::optional<Recording> current = store.recording(recordingId);
    if (!current)
        co_return deletedText;
    current->notes = *notes;
    store.save(*current);
    co_return std::nullopt;
}

}  // namespace

QString notesMeetingContext(const Recording& recording)
{
    const QDateTime started = recording.startedAt.toLocalTime();
    const QLocale locale;
    QStringList lines{
        QStringLiteral("Title: ") + recording.title,
        QStringLiteral("Date: ") + locale.toString(started.date(), QLocale::LongFormat) + QLatin1Char(' ')
            + locale.toString(started.time(), QLocale::ShortFormat),
    };
    // A meeting with no end time gets no Duration line.
    if (recording.endedAt) {
        // Whole minutes by integer division. Started 10:00:00 and ended 10:59:30 gives 3570 s,
        // which makes "59 minutes". Ended 10:00:45 gives 45 s and no line. An end before the start
        // gives a negative count and no line.
        const qint64 seconds = recording.startedAt.secsTo(*recording.endedAt);
        if (seconds >= 60)
            lines << QStringLiteral("Duration: %1 minutes").arg(seconds / 60);
    }
    return lines.join(QLatin1Char('\n'));
}

NotesManager::NotesManager(NotesEngines engines, QObject* parent) : QObject(parent), m_engines(engines) {}

bool NotesManager::isGenerating(const QUuid& recordingId) const
{
    return m_status.kind == Status::Kind::generating && m_status.recordingId == recordingId;
}

std::optional<QString> NotesManager::errorMessage(const QUuid& recordingId) const
{
    return failureMessage(m_status, recordingId);
}

void NotesManager::clearError()
{
    if (hasFailed(m_status))
        setStatus(Status::idle());
}

QCoro::Task<> NotesManager::generate(Recording recording, RecordingStore& store)
{
    // Busy first: a request for another meeting never replaces a running job's status.
    if (m_status.kind == Status::Kind::generating)
        co_return;
    const std::optional<QString> transcript = transcriptOf(recording);
    if (!transcript) {
        setStatus(Status::failed(recording.id, QStringLiteral("Transcribe the meeting first before generating notes.")));
        co_return;
    }
    std::unique_ptr<NotesProvider> engine;
    try {
        // The engine is chosen before the generating status is set, so a failure to choose one
        // (such as no stored key) goes straight to failed.
        engine = makeNotesProvider(m_engines, recording);
    } catch (const std::exception& error) {
        setStatus(Status::failed(recording.id, QString::fromUtf8(error.what())));
        co_return;
    }
    setStatus(Status::generating(recording.id));

    NotesRequest request;
    request.transcript = *transcript;
    request.participants = recording.participants;
    // The transcript's own language wins; the user-notes language is used only when
    // transcriptLanguage is unset.
    request.language = recording.transcriptLanguage ? recording.transcriptLanguage : recording.userNotesLanguage;
    request.customInstructions = recording.notesPrompt;
    request.userNotes = recording.userNotes;
    request.meetingContext = notesMeetingContext(recording);
    request.notesTemplate = m_engines.preferences.notesTemplate();
    request.languageOverride = m_engines.preferences.notesLanguageOverride();

    // Built into a named local before co_await, as Background.h asks for calls whose arguments
    // include by-value objects such as a QString.
    auto storing = storeWhenWritten(engine->generateNotes(request), recording.id, store,
                                    QStringLiteral("Recording was deleted before notes finished."));
    const std::optional<QString> failure = co_await storing;
    // Success returns to idle rather than a done state; the new notes are seen through the store.
    setStatus(failure ? Status::failed(recording.id, *failure) : Status::idle());
}

QCoro::Task<> NotesManager::startRefinement(Recording recording, RecordingStore&)
{
    using Kind = RefinementStatus::Kind;
    // Busy first: a request for another meeting never ends a refinement under way.
    const Kind busy = m_refinementStatus.kind;
    // awaitingAnswers counts as busy too, so while questions wait only submitAnswers or
    // setRefinementStatus (the view's cancel) leaves that state.
    if (busy == Kind::analyzing || busy == Kind::awaitingAnswers || busy == Kind::revising)
        co_return;
    const std::optional<QString> transcript = transcriptOf(recording);
    if (!transcript) {
        setRefinementStatus(RefinementStatus::failed(recording.id, QStringLiteral("Transcribe the meeting first.")));
        co_return;
    }
    if (!recording.notes) {
        setRefinementStatus(
            RefinementStatus::failed(recording.id, QStringLiteral("Generate notes first before refining.")));
        co_return;
    }
    std::unique_ptr<NotesRefinementProvider> reviser;
    try {
        reviser = makeRefinementProvider(m_engines);
    } catch (const std::exception& error) {
        setRefinementStatus(RefinementStatus::failed(recording.id, QString::fromUtf8(error.what())));
        co_return;
    }
    // analyzing carries empty critique and question lists; they are filled only once both requests
    // have finished.
    setRefinementStatus({Kind::analyzing, recording.id, {}, {}, {}});

    // Both requests are in flight together; the questions are always awaited,
    // even after the critique failed, so nothing of them outlives this call.
    auto critiquing = reviser->critique(*transcript, *recording.notes);
    auto asking = reviser->clarifyingQuestions(*transcript, *recording.notes);
    QList<Critique> critique;
    QList<ClarificationQuestion> questions;
    std::exception_ptr failure;
    try {
        critique = co_await critiquing;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        questions = co_await asking;
    } catch (...) {
        // When both requests fail, the critique's exception is the one reported.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        setRefinementStatus(RefinementStatus::failed(recording.id, failureText(failure)));
        co_return;
    }
    // When neither request found anything, the step ends as failed with a translated message, so
    // the user is told instead of being shown an empty question list.
    if (critique.isEmpty() && questions.isEmpty()) {
        setRefinementStatus(RefinementStatus::failed(
            recording.id, QCoreApplication::translate("NotesManager", "These notes already look good — nothing to refine.")));
        co_return;
    }
    setRefinementStatus({Kind::awaitingAnswers, recording.id, critique, questions, {}});
}

QCoro::Task<> NotesManager::submitAnswers(QList<ClarificationAnswer> answers, Recording recording,
                                          RecordingStore& store)
{
    // These early returns leave both statuses untouched, so a waiting set of questions stays on
    // screen.
    const std::optional<QString> transcript = transcriptOf(recording);
    if (!transcript || !recording.notes)
        co_return;
    using Kind = RefinementStatus::Kind;
    // Answers count only for the meeting whose questions are waiting; anything else is dropped
    // silently.
    if (m_refinementStatus.kind != Kind::awaitingAnswers || m_refinementStatus.recordingId != recording.id)
        co_return;
    std::unique_ptr<NotesRefinementProvider> reviser;
    try {
        reviser = makeRefinementProvider(m_engines);
    } catch (const std::exception& error) {
        setRefinementStatus(RefinementStatus::failed(recording.id, QString::fromUtf8(error.what())));
        co_return;
    }
    // Copied now because setting the revising status below replaces the status along with its
    // critique list.
    const QList<Critique> critique = m_refinementStatus.critique;
    // A revision keeps the shape its notes were written in, whatever template is chosen now.
    const NotesTemplate notesTemplate = fromRawValue<NotesTemplate>(recording.notes->templateRaw.value_or(QString()))
                                            .value_or(m_engines.preferences.notesTemplate());
    setRefinementStatus({Kind::revising, recording.id, {}, {}, {}});

    auto storing = storeWhenWritten(reviser->refine(*transcript, *recording.notes, critique, answers, notesTemplate),
                                    recording.id, store,
                                    QStringLiteral("Recording was deleted before refinement finished."));
    const std::optional<QString> failure = co_await storing;
    // On success the whole refinement returns to idle, ready for a new start.
    setRefinementStatus(failure ? RefinementStatus::failed(recording.id, *failure) : RefinementStatus::idle());
}

bool NotesManager::isRefining(const QUuid& recordingId) const
{
    using Kind = RefinementStatus::Kind;
    // awaitingAnswers is left out: the engines are idle then, waiting for the user.
    return (m_refinementStatus.kind == Kind::analyzing || m_refinementStatus.kind == Kind::revising)
        && m_refinementStatus.recordingId == recordingId;
}

std::optional<QList<ClarificationQuestion>> NotesManager::pendingQuestions(const QUuid& recordingId) const
{
    if (m_refinementStatus.kind == RefinementStatus::Kind::awaitingAnswers && m_refinementStatus.recordingId == recordingId)
        return m_refinementStatus.questions;
    return std::nullopt;
}

std::optional<QString> NotesManager::refinementError(const QUuid& recordingId) const
{
    return failureMessage(m_refinementStatus, recordingId);
}

void NotesManager::clearRefinement()
{
    if (hasFailed(m_refinementStatus))
        setRefinementStatus(RefinementStatus::idle());
}

// Public so the notes view can cancel waiting questions. It emits on every call, even when the
// status is unchanged.
void NotesManager::setRefinementStatus(RefinementStatus status)
{
    m_refinementStatus = std::move(status);
    emit refinementStatusChanged();
}

void NotesManager::setStatus(Status status)
{
    m_status = std::move(status);
    emit statusChanged();
}

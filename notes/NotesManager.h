#pragma once

#include "languagemodels/NotesEngineSelection.h"
#include "library/MeetingNotes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class RecordingStore;
struct Recording;

// The meeting's metadata lines the notes engines receive: title, date (the
// locale's long date and short time, local time) and, from one minute on, the
// whole minutes.
QString notesMeetingContext(const Recording& recording);

// Runs notes work for the whole program: one notes generation at a time and,
// separately, one refinement (a critique and clarifying questions, the user's
// answers, a revision). Both statuses name the meeting they are about. Main
// thread; engines are chosen anew for every request and results are written
// only into the store's current copy of the meeting, setting only the notes.
class NotesManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { generating, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        QString message;  // failed

        static Status idle() { return {}; }
        static Status generating(const QUuid& id) { return {Kind::generating, id, {}}; }
        static Status failed(const QUuid& id, QString message) { return {Kind::failed, id, std::move(message)}; }
        std::optional<QUuid> recording() const
        {
            return kind == Kind::idle ? std::nullopt : std::optional<QUuid>(recordingId);
        }
        bool operator==(const Status&) const = default;
    };

    struct RefinementStatus {
        enum class Kind { analyzing, awaitingAnswers, revising, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        QList<Critique> critique;                // awaitingAnswers
        QList<ClarificationQuestion> questions;  // awaitingAnswers
        QString message;                         // failed

        static RefinementStatus idle() { return {}; }
        static RefinementStatus failed(const QUuid& id, QString message)
        {
            return {Kind::failed, id, {}, {}, std::move(message)};
        }
        std::optional<QUuid> recording() const
        {
            return kind == Kind::idle ? std::nullopt : std::optional<QUuid>(recordingId);
        }
        bool operator==(const RefinementStatus&) const = default;
    };

    explicit NotesManager(NotesEngines engines, QObject* parent = nullptr);

    const Status& status() const { return m_status; }
    const RefinementStatus& refinementStatus() const { return m_refinementStatus; }

    bool isGenerating(const QUuid& recordingId) const;
    // The failure message when the generation status is failed for that meeting.
    std::optional<QString> errorMessage(const QUuid& recordingId) const;
    // failed -> idle; every other state stays.
    void clearError();

    // Generates notes for the meeting and returns when that has ended. A meeting
    // without transcript fails at once; a request while generating is dropped.
    QCoro::Task<> generate(Recording recording, RecordingStore& store);

    // Critique and clarifying questions for the meeting's notes, ending in
    // `awaitingAnswers` (or failed). Dropped while a refinement is under way.
    QCoro::Task<> startRefinement(Recording recording, RecordingStore& store);
    // Revises the notes from the waiting critique and these answers; ignored
    // unless the questions of this very meeting are waiting.
    QCoro::Task<> submitAnswers(QList<ClarificationAnswer> answers, Recording recording, RecordingStore& store);
    // analyzing or revising (not awaitingAnswers) for that meeting.
    bool isRefining(const QUuid& recordingId) const;
    std::optional<QList<ClarificationQuestion>> pendingQuestions(const QUuid& recordingId) const;
    std::optional<QString> refinementError(const QUuid& recordingId) const;
    // failed -> idle; every other state stays.
    void clearRefinement();
    // The notes view's cancel of the questions.
    void setRefinementStatus(RefinementStatus status);

signals:
    void statusChanged();
    void refinementStatusChanged();

private:
    void setStatus(Status status);

    NotesEngines m_engines;
    Status m_status;
    RefinementStatus m_refinementStatus;
};

#pragma once

#include "library/MeetingNotes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class RecordingStore;
struct Recording;

// Runs notes work for the whole program: one notes generation at a time and,
// separately, one refinement. Both statuses name the meeting they are about.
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
        bool operator==(const RefinementStatus&) const = default;
    };

    explicit NotesManager(QObject* parent = nullptr);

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

signals:
    void statusChanged();
    void refinementStatusChanged();

private:
    void setStatus(Status status);

    Status m_status;
    RefinementStatus m_refinementStatus;
};

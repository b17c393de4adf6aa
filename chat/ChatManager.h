#pragma once

#include "languagemodels/ChatEngineResolver.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class RecordingStore;
struct Recording;

// Runs the meeting chat, one question at a time across all meetings; its
// status names the meeting a question is about. Question and reply (with the
// name of the engine that wrote it) are kept in the meeting's chat history,
// always written into the store's current copy of the meeting so that edits
// made meanwhile survive. Main thread.
class ChatManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { sending, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        QString message;  // failed

        static Status idle() { return {}; }
        static Status sending(const QUuid& id) { return {Kind::sending, id, {}}; }
        static Status failed(const QUuid& id, QString message) { return {Kind::failed, id, std::move(message)}; }
        bool operator==(const Status&) const = default;
    };

    explicit ChatManager(ChatEngines engines, QObject* parent = nullptr);

    const Status& status() const { return m_status; }
    const ChatEngines& engines() const { return m_engines; }

    // Asks the chosen engine about the meeting and keeps question and reply in
    // its history; returns when that has ended. A blank question, or any
    // question while another one is pending, changes nothing.
    QCoro::Task<> ask(QString question, Recording recording, RecordingStore& store);
    // The failure message when the status is failed for that meeting.
    std::optional<QString> errorMessage(const QUuid& recordingId) const;
    // failed -> idle; every other state stays.
    void dismissError();
    // Removes the meeting's chat history (absent, not empty) and saves it.
    void clearHistory(const QUuid& recordingId, RecordingStore& store);

signals:
    void statusChanged();

private:
    void setStatus(Status status);

    ChatEngines m_engines;
    Status m_status;
};

#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

// Runs the meeting chat, one question at a time across all meetings; its
// status names the meeting a question is about.
class ChatManager : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { sending, failed, idle };
        Kind kind = Kind::idle;
        QUuid recordingId;
        QString message;  // failed

        bool operator==(const Status&) const = default;
    };

    explicit ChatManager(QObject* parent = nullptr);

    const Status& status() const { return m_status; }

signals:
    void statusChanged();

private:
    Status m_status;
};

#pragma once

#include "library/ChatMessage.h"
#include "views/common/DiffedListModel.h"

#include <QList>
#include <QString>
#include <QUuid>

// One row of the chat as shown: a question, a reply, or the row of the reply
// still to come.
struct ChatRow {
    enum class Kind { question, reply, pending };

    QUuid id;  // the message's; none on the pending row
    Kind kind = Kind::question;
    QString speaker;  // who asked or answered; empty on the pending row
    QString time;     // when, in the local time's short form; empty on the pending row
    QString text;     // the message as plain text, or what the pending row says
    bool operator==(const ChatRow&) const = default;
};

// The questions and replies of one meeting's chat as list rows (the text is
// the DisplayRole), with the pending reply's row after them while a question
// of this meeting is being answered. A new question goes in as one row, the
// reply takes the pending row's place, another engine renames the replies that
// do not name their own; no other row is touched and the rows are never reset.
// Main thread.
class ChatMessageModel : public DiffedListModel<ChatRow> {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole, SpeakerRole, TimeRole, IdRole };
    using Row = ChatRow;

    explicit ChatMessageModel(QObject* parent = nullptr);

    // A reply is named by the engine that wrote it, or by `assistantLabel`
    // (the engine chosen now) when the meeting did not keep it.
    void setMessages(const QList<ChatMessage>& history, const QString& assistantLabel, bool pending);
    bool isPending() const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> changedRoles(const Row& before, const Row& after) const override;
};

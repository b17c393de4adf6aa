/*
 * Builds a meeting chat's rows from its history and hands the whole list to the diffing base each
 * time, which reports only the rows and roles that changed. setMessages is the single entry point:
 * it makes one question or reply row per message and appends the pending row last, which isPending
 * depends on. data and roleNames expose each row field under its own role.
 */
#include "views/chat/ChatMessageModel.h"

#include <QLocale>

ChatMessageModel::ChatMessageModel(QObject* parent) : DiffedListModel(parent) {}

void ChatMessageModel::setMessages(const QList<ChatMessage>& history, const QString& assistantLabel, bool pending)
{
    const QLocale locale;
    QList<Row> rows;
    // One slot more than the history, for the pending row.
    rows.reserve(history.size() + 1);
    for (const ChatMessage& message : history) {
        const bool reply = message.role == ChatMessage::Role::assistant;
        // A reply uses the provider stored on its message, and only falls back to the passed label
        // when none was kept; a question always reads "You".
        const QString speaker = reply ? message.provider.value_or(assistantLabel) : tr("You");
        rows.append({message.id, reply ? Row::Kind::reply : Row::Kind::question, speaker,
                     locale.toString(message.timestamp.toLocalTime().time(), QLocale::ShortFormat), message.content});
    }
    // The pending row has a null id and fixed text, so two successive pending lists compare equal
    // and the diff leaves that row alone.
    if (pending)
        rows.append({QUuid(), Row::Kind::pending, QString(), QString(), tr("Thinking…")});
    setRows(rows);
}

bool ChatMessageModel::isPending() const
{
    // Only the last row is checked, because setMessages never places the pending row anywhere
    // else.
    return rowCount() > 0 && row(rowCount() - 1).kind == Row::Kind::pending;
}

// For example, a switch of engine that changes only a reply's speaker yields just SpeakerRole.
QList<int> ChatMessageModel::changedRoles(const Row& before, const Row& after) const
{
    QList<int> roles;
    if (before.text != after.text)
        roles.append(Qt::DisplayRole);
    if (before.kind != after.kind)
        roles.append(KindRole);
    if (before.speaker != after.speaker)
        roles.append(SpeakerRole);
    if (before.time != after.time)
        roles.append(TimeRole);
    if (before.id != after.id)
        roles.append(IdRole);
    return roles;
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const
{
    // An index from another model or with a parent gets an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = this->row(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.text;
    case KindRole: return int(row.kind);
    case SpeakerRole: return row.speaker;
    case TimeRole: return row.time;
    case IdRole: return row.id;
    default: return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    // The base's names are kept and a name is added for each custom role.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(SpeakerRole, "speaker");
    names.insert(TimeRole, "time");
    names.insert(IdRole, "id");
    return names;
}

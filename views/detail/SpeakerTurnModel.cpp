#include "views/detail/SpeakerTurnModel.h"

#include <algorithm>

namespace {
// The roles in which two rows differ.
QList<int> changedRoles(const SpeakerTurnModel::Row& before, const SpeakerTurnModel::Row& after)
{
    QList<int> roles;
    if (before.turn.text != after.turn.text)
        roles.append(Qt::DisplayRole);
    if (before.name != after.name)
        roles.append(SpeakerTurnModel::NameRole);
    if (before.color != after.color)
        roles.append(SpeakerTurnModel::ColorRole);
    if (before.turn.startLabel != after.turn.startLabel)
        roles.append(SpeakerTurnModel::StartLabelRole);
    if (before.turn.speakerId != after.turn.speakerId)
        roles.append(SpeakerTurnModel::SpeakerIdRole);
    if (before.turn.id != after.turn.id)
        roles.append(SpeakerTurnModel::IdRole);
    return roles;
}
}

SpeakerTurnModel::SpeakerTurnModel(QColor unlabelledColor, QObject* parent)
    : QAbstractListModel(parent), m_unlabelledColor(std::move(unlabelledColor))
{
}

void SpeakerTurnModel::setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames)
{
    m_speakerIds = ::speakerIds(segments);
    m_speakerNames = speakerNames;
    QList<Row> rows;
    const QList<SpeakerTurn> turns = buildTurns(segments);
    rows.reserve(turns.size());
    for (const SpeakerTurn& turn : turns)
        rows.append({turn, speakerDisplayName(turn.speakerId, speakerNames),
                     ::speakerColor(turn.speakerId, m_speakerIds, m_unlabelledColor)});

    // What lies between the rows both lists start with and those both end with
    // has changed: the rows present in both are repainted, the rest go in or out.
    const qsizetype shorter = std::min(rows.size(), m_rows.size());
    qsizetype head = 0;
    while (head < shorter && rows[head] == m_rows[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && rows[rows.size() - 1 - tail] == m_rows[m_rows.size() - 1 - tail])
        ++tail;
    const qsizetype oldMiddle = m_rows.size() - head - tail;
    const qsizetype newMiddle = rows.size() - head - tail;
    const qsizetype common = std::min(oldMiddle, newMiddle);
    if (common > 0)
        replaceRows(int(head), rows.mid(head, common));
    const int rest = int(head + common);
    if (newMiddle > common) {
        beginInsertRows({}, rest, int(head + newMiddle) - 1);
        m_rows.insert(rest, newMiddle - common, Row{});
        std::copy(rows.begin() + rest, rows.begin() + head + newMiddle, m_rows.begin() + rest);
        endInsertRows();
    } else if (oldMiddle > common) {
        beginRemoveRows({}, rest, int(head + oldMiddle) - 1);
        m_rows.remove(rest, oldMiddle - common);
        endRemoveRows();
    }
}

void SpeakerTurnModel::replaceRows(int first, const QList<Row>& rows)
{
    QList<int> roles;
    for (qsizetype offset = 0; offset < rows.size(); ++offset) {
        for (int role : changedRoles(m_rows[first + offset], rows[offset]))
            if (!roles.contains(role))
                roles.append(role);
        m_rows[first + offset] = rows[offset];
    }
    emit dataChanged(index(first), index(first + int(rows.size()) - 1), roles);
}

QString SpeakerTurnModel::speakerName(const QString& speakerId) const
{
    return speakerDisplayName(speakerId, m_speakerNames);
}

QColor SpeakerTurnModel::speakerColor(const QString& speakerId) const
{
    return ::speakerColor(speakerId, m_speakerIds, m_unlabelledColor);
}

int SpeakerTurnModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpeakerTurnModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.turn.text;
    case NameRole: return row.name;
    case ColorRole: return row.color;
    case StartLabelRole: return row.turn.startLabel;
    case SpeakerIdRole: return row.turn.speakerId ? QVariant(*row.turn.speakerId) : QVariant();
    case IdRole: return row.turn.id;
    default: return {};
    }
}

QHash<int, QByteArray> SpeakerTurnModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NameRole, "name");
    names.insert(ColorRole, "color");
    names.insert(StartLabelRole, "startLabel");
    names.insert(SpeakerIdRole, "speakerId");
    names.insert(IdRole, "id");
    return names;
}

#include "views/detail/SpeakerTurnModel.h"

SpeakerTurnModel::SpeakerTurnModel(QColor unlabelledColor, QObject* parent)
    : DiffedListModel(parent), m_unlabelledColor(std::move(unlabelledColor))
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
    setRows(rows);
}

QList<int> SpeakerTurnModel::changedRoles(const Row& before, const Row& after) const
{
    QList<int> roles;
    if (before.turn.text != after.turn.text)
        roles.append(Qt::DisplayRole);
    if (before.name != after.name)
        roles.append(NameRole);
    if (before.color != after.color)
        roles.append(ColorRole);
    if (before.turn.startLabel != after.turn.startLabel)
        roles.append(StartLabelRole);
    if (before.turn.speakerId != after.turn.speakerId)
        roles.append(SpeakerIdRole);
    if (before.turn.id != after.turn.id)
        roles.append(IdRole);
    return roles;
}

QString SpeakerTurnModel::speakerName(const QString& speakerId) const
{
    return speakerDisplayName(speakerId, m_speakerNames);
}

QColor SpeakerTurnModel::speakerColor(const QString& speakerId) const
{
    return ::speakerColor(speakerId, m_speakerIds, m_unlabelledColor);
}

QVariant SpeakerTurnModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = this->row(index.row());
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

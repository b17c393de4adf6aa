/*
 * Turns the meeting's segments, or a plain text, into list rows, each carrying its turn, the
 * speaker's shown name and colour, and whether it shows a header. setTranscript and setPlainText
 * build the whole list of rows each time and hand it to setRows; changedRoles tells which roles
 * differ between a row before and after, and SpeakerTurnList forgets its selection only when
 * DisplayRole is among them. A row's units are its header's (textStart) followed by its text's
 * characters, and unitCount, wordAt and copiedText all work in them.
 */
#include "views/detail/SpeakerTurnModel.h"

#include "views/common/TextPieces.h"

#include <QTextBoundaryFinder>

namespace {
// A long turn goes in as several rows, each laid out on its own; the first
// keeps the turn's id and header.
void appendPieces(QList<SpeakerTurnRow>& rows, const SpeakerTurnRow& whole)
{
    const QStringList pieces = TextPieces::split(whole.turn.text);
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        SpeakerTurnRow row = whole;
        row.turn.text = pieces[index];
        if (index > 0) {
            // A version 5 id is made from the turn's id and the piece's index, so the same piece
            // gets the same id on every call, and its cached layout and height can be found again.
            row.turn.id = QUuid::createUuidV5(whole.turn.id, QString::number(index));
            row.headed = false;
        }
        rows.append(row);
    }
}

// The header as one line of copied text.
QString headerLine(const SpeakerTurnRow& row)
{
    // A row without a name copies its start alone.
    return row.name.isEmpty() ? row.turn.startLabel : row.name + QLatin1Char(' ') + row.turn.startLabel;
}
}

SpeakerTurnModel::SpeakerTurnModel(QColor unlabelledColor, QObject* parent)
    : DiffedListModel(parent), m_unlabelledColor(std::move(unlabelledColor))
{
}

void SpeakerTurnModel::setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames)
{
    // Taken first: each row's colour is chosen from these ids.
    m_speakerIds = ::speakerIds(segments);
    m_speakerNames = speakerNames;
    QList<Row> rows;
    const QList<SpeakerTurn> turns = buildTurns(segments);
    rows.reserve(turns.size());
    for (const SpeakerTurn& turn : turns)
        appendPieces(rows, {turn, speakerDisplayName(turn.speakerId, speakerNames),
                            ::speakerColor(turn.speakerId, m_speakerIds, m_unlabelledColor)});
    setRows(rows);
}

void SpeakerTurnModel::setPlainText(const QString& text)
{
    m_speakerIds.clear();
    m_speakerNames.clear();
    QList<Row> rows;
    // An empty turn holding just the text, and not headed, so each of its pieces is drawn as text
    // alone.
    appendPieces(rows, {SpeakerTurn{{}, std::nullopt, {}, text}, {}, m_unlabelledColor, false});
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
    // The header comes or goes: the row's height changes as with its text.
    if (before.headed != after.headed && !roles.contains(Qt::DisplayRole))
        roles.append(Qt::DisplayRole);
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

qsizetype SpeakerTurnModel::unitCount(int row) const
{
    return textStart(row) + this->row(row).turn.text.size();
}

std::pair<qsizetype, qsizetype> SpeakerTurnModel::wordAt(int row, qsizetype offset) const
{
    const qsizetype start = textStart(row);
    // An offset inside the header selects the whole header as one word.
    if (offset < start)
        return {0, start};
    const QString& text = this->row(row).turn.text;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // Say the text is "hi there" and the place is 4, inside "there": 4 is no boundary, so from is
    // the one before it, 3, and to is the next after that, 8, giving [start + 3, start + 8).
    words.setPosition(std::min(offset - start, text.size()));
    const qsizetype from = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    words.setPosition(from);
    const qsizetype to = from < text.size() ? words.toNextBoundary() : from;
    return {start + from, start + to};
}

QString SpeakerTurnModel::copiedText(const RowSelection& selection) const
{
    QString copied;
    // The selection's end row is held to the rows there are.
    const int last = std::min(selection.end().row, rowCount() - 1);
    for (int row = selection.start().row; row <= last; ++row) {
        const Row& shown = this->row(row);
        // Each later turn starts after a blank line; a later piece of the same turn goes on
        // straight from the piece before it.
        if (row > selection.start().row && shown.headed)
            copied += QStringLiteral("\n\n");
        const auto [from, to] = selection.within(row, unitCount(row));
        const qsizetype start = textStart(row);
        if (from < start && to > from)
            copied += headerLine(shown) + QLatin1Char('\n');
        const qsizetype textFrom = std::max(from, start);
        // When the selection ends inside the header, `to` is below textFrom, and the length held
        // at 0 takes no text.
        copied += QStringView(shown.turn.text).mid(textFrom - start, std::max<qsizetype>(0, to - textFrom));
    }
    return copied;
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
    // A turn without a speaker gives an empty QVariant, not an empty string.
    case SpeakerIdRole: return row.turn.speakerId ? QVariant(*row.turn.speakerId) : QVariant();
    case IdRole: return row.turn.id;
    default: return {};
    }
}

QHash<int, QByteArray> SpeakerTurnModel::roleNames() const
{
    // The base class's names are kept, so Qt::DisplayRole still answers to "display".
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NameRole, "name");
    names.insert(ColorRole, "color");
    names.insert(StartLabelRole, "startLabel");
    names.insert(SpeakerIdRole, "speakerId");
    names.insert(IdRole, "id");
    return names;
}

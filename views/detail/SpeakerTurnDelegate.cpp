/*
 * Sizes and paints the rows of SpeakerTurnModel for the transcript list. A row's height is textTop
 * (spacing and header, for headed rows only) plus its text's height, kept per row in m_rowHeights
 * until the width or row count changes or the model signals a change. A text is first laid out
 * with added places to wrap its long runs, cached by turn id in m_laidOut, then estimated,
 * measured or shaped by WrappedTexts. Places in the model's units are mapped to laid-out places to
 * paint a selection, and back with givenOffset to find the place under a point.
 */
#include "views/detail/SpeakerTurnDelegate.h"

#include "views/common/RowSelection.h"
#include "views/common/TextStyle.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QPainter>

#include <algorithm>

namespace {
// Room above each headed row but the first; headerSpacing lies between the name and the start,
// textSpacing between the header and the text.
constexpr int turnSpacing = 14;
constexpr int headerSpacing = 6;
constexpr int textSpacing = 3;

// Names are drawn in this font: the caption style, made bold.
QFont boldFont(TextStyle style)
{
    QFont font = styledFont(style);
    font.setBold(true);
    return font;
}
}

// m_startHeight is measured once, on a sample start, and stands for every start's height in
// headerHeight.
SpeakerTurnDelegate::SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent)
    : WrappedRowDelegate(parent),
      m_model(model),
      m_names(boldFont(TextStyle::caption)),
      m_starts(styledFont(TextStyle::caption2)),
      m_startHeight(m_starts.size(QStringLiteral("0:00")).height()),
      m_texts(styledFont(TextStyle::body))
{
    // A row whose text, header or place changed may have another height.
    const auto forget = [this] { m_rowHeights.clear(); };
    connect(&model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(&model, &QAbstractItemModel::modelReset, this, forget);
    connect(&model, &QAbstractItemModel::dataChanged, this, forget);
}

SpeakerTurnDelegate::Header SpeakerTurnDelegate::header(int row) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    const QSize name = m_names.size(turn.name);
    const QSize start = m_starts.size(turn.turn.startLabel);
    return {name.width(), start.width(), std::max(name.height(), start.height())};
}

int SpeakerTurnDelegate::headerHeight(int row) const
{
    return std::max(m_names.size(m_model.row(row).name).height(), m_startHeight);
}

std::optional<TextPieces::Wrappable> SpeakerTurnDelegate::laidOutIfMade(int row) const
{
    const SpeakerTurn& turn = m_model.row(row).turn;
    // A cached layout counts only while the text it was made from is still the row's: a turn whose
    // text grew under the same id is laid out anew.
    if (const LaidOut* known = m_laidOut.object(turn.id); known && known->given == turn.text)
        return known->shown;
    return std::nullopt;
}

TextPieces::Wrappable SpeakerTurnDelegate::laidOut(int row) const
{
    if (std::optional<TextPieces::Wrappable> known = laidOutIfMade(row))
        return *known;
    const SpeakerTurn& turn = m_model.row(row).turn;
    auto* made = new LaidOut{turn.text, TextPieces::withBreaksInLongRuns(turn.text)};
    // The cache owns `made` once it is inserted and may delete it at once if its cost is too high,
    // so the result is copied out before the insert.
    const TextPieces::Wrappable shown = made->shown;
    // A text without added places to wrap shares its characters with the one given.
    m_laidOut.insert(turn.id, made, shown.breaks.isEmpty() ? 1 : shown.text.size());
    return shown;
}

QString SpeakerTurnDelegate::shownText(int row, const QString& text) const
{
    // A row ends its line anyway: a line break that ends a piece the next row
    // goes on from would add an empty line between them.
    const bool continued = row + 1 < m_model.rowCount() && !m_model.row(row + 1).headed;
    // Say row 4 is "so we agreed\n" and row 5 is a later piece of the same turn: row 4 shows "so
    // we agreed". Before a headed row, or as the last row, the text is kept whole.
    return continued && text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
}

QString SpeakerTurnDelegate::shownText(int row) const
{
    return shownText(row, laidOut(row).text);
}

int SpeakerTurnDelegate::textHeight(int row) const
{
    const SpeakerTurn& turn = m_model.row(row).turn;
    // A text not laid out yet is guessed from the text as given: the places to
    // wrap it would add take no room.
    const std::optional<TextPieces::Wrappable> shown = laidOutIfMade(row);
    const QString text = shownText(row, shown ? shown->text : turn.text);
    if (shown) {
        // When no height is known for this text at this width, the estimate below stands.
        if (const std::optional<int> measured = m_texts.measuredHeight(turn.id, text, rowWidth()))
            return *measured;
    }
    return m_texts.estimatedHeight(turn.id, text, rowWidth());
}

bool SpeakerTurnDelegate::isMeasured(int row) const
{
    return m_texts.measuredHeight(m_model.row(row).turn.id, shownText(row), rowWidth()).has_value();
}

bool SpeakerTurnDelegate::measure(int row) const
{
    const QUuid& id = m_model.row(row).turn.id;
    const QString text = shownText(row);
    // Already measured at this width: its kept height stands and nothing is laid out again.
    if (m_texts.measuredHeight(id, text, rowWidth()))
        return false;
    // Taken before measuring, so the caller learns whether the row's kept height moved; asking
    // also sizes m_rowHeights for the write below.
    const int guessed = rowHeight(row);
    m_rowHeights[row] = textTop(row) + m_texts.height(id, text, rowWidth());
    return m_rowHeights[row] != guessed;
}

int SpeakerTurnDelegate::textTop(int row) const
{
    // A later piece of a turn goes on straight under the piece before it.
    if (!m_model.row(row).headed)
        return 0;
    // Say row 3 is headed and its header line is 16 high: its text starts 14 + 16 + 3 = 33 below
    // the row's top, where row 0 would start at 19.
    return (row > 0 ? turnSpacing : 0) + headerHeight(row) + textSpacing;
}

QRect SpeakerTurnDelegate::textRect(const QRect& rowRect, int row) const
{
    return {rowRect.left(), rowRect.top() + textTop(row), rowRect.width(), textHeight(row)};
}

int SpeakerTurnDelegate::rowHeight(int row) const
{
    // A new width or row count makes every kept height stale: all go back to -1, to be guessed or
    // measured again as asked. The model's signals empty the list, which ends up here as a count
    // that differs.
    if (m_rowHeightsWidth != rowWidth() || m_rowHeights.size() != m_model.rowCount()) {
        m_rowHeights.fill(-1, m_model.rowCount());
        m_rowHeightsWidth = rowWidth();
    }
    int& height = m_rowHeights[row];
    if (height < 0)
        height = textTop(row) + textHeight(row);
    return height;
}

QSize SpeakerTurnDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return {rowWidth(), rowHeight(index.row())};
}

const QTextLayout& SpeakerTurnDelegate::shaped(int row) const
{
    return m_texts.shaped(m_model.row(row).turn.id, shownText(row), rowWidth());
}

qsizetype SpeakerTurnDelegate::offsetAt(const QRect& rowRect, int row, QPoint point,
                                        QTextLine::CursorPosition mode) const
{
    const QRect text = textRect(rowRect, row);
    if (point.y() < text.top())
        return 0;
    const QTextLayout& layout = shaped(row);
    const QPointF local = point - text.topLeft();
    // The first line whose bottom lies below the point takes it, and a point below every line
    // falls to the last; its cursor place in the laid-out text is mapped back to the given text,
    // then moved past the header's units.
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        if (local.y() < line.rect().bottom() || index == layout.lineCount() - 1)
            return m_model.textStart(row) + laidOut(row).givenOffset(line.xToCursor(local.x(), mode));
    }
    // Reached only when the layout has no lines.
    return m_model.textStart(row);
}

void SpeakerTurnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    const TextPieces::Wrappable shown = laidOut(row);
    // Without a selection both ends are 0, so neither the header nor the text is highlighted.
    const auto [from, to] =
        m_selection ? m_selection->within(row, m_model.unitCount(row)) : std::pair<qsizetype, qsizetype>();
    const qsizetype start = m_model.textStart(row);
    // Selected text looks as in a label: in the inactive colours while the list has no focus.
    const bool focused = option.widget && option.widget->hasFocus();
    const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
    QList<QTextLayout::FormatRange> selected;
    // Only the part of the selection past the header's units is text, and both its ends are moved
    // into the laid-out text, whose added places to wrap shift them. Say the header takes 5 units
    // and the selection within the row is 2 to 9: the header is painted selected, and the text
    // from laid-out offset 0 up to laidOutOffset(4).
    if (const qsizetype textFrom = std::max(from, start); to > textFrom) {
        const int first = int(shown.laidOutOffset(textFrom - start));
        QTextLayout::FormatRange range{first, int(shown.laidOutOffset(to - start)) - first, {}};
        range.format.setBackground(option.palette.brush(group, QPalette::Highlight));
        range.format.setForeground(option.palette.brush(group, QPalette::HighlightedText));
        selected.append(range);
    }
    // paintHeader sets its own font and pen; restoring keeps them from reaching whatever the
    // painter draws next.
    painter->save();
    if (turn.headed)
        paintHeader(painter, option, row, from < start && to > from ? std::optional(group) : std::nullopt);
    painter->setPen(option.palette.color(QPalette::WindowText));
    shaped(row).draw(painter, textRect(option.rect, row).topLeft(), selected);
    painter->restore();
}

void SpeakerTurnDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, int row,
                                      std::optional<QPalette::ColorGroup> selected) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    // The header sits under the same spacing that textTop counts, so the text starts just below
    // it.
    const int top = option.rect.top() + (row > 0 ? turnSpacing : 0);
    const Header sizes = header(row);
    const QRect name(option.rect.left(), top, sizes.nameWidth, sizes.height);
    // One is added because QRect::right() is the last pixel inside the name's rect, not one past
    // it.
    const QRect start(name.right() + 1 + headerSpacing, top, sizes.startWidth, sizes.height);
    QColor nameColor = turn.color;
    QColor startColor = emphasisColor(option.widget, TextEmphasis::tertiary);
    // A selected header is one block, name and start alike, in the selection's colours instead of
    // the speaker's.
    if (selected) {
        painter->fillRect(name.united(start), option.palette.brush(*selected, QPalette::Highlight));
        nameColor = startColor = option.palette.color(*selected, QPalette::HighlightedText);
    }
    painter->setFont(m_names.font());
    painter->setPen(nameColor);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter, turn.name);
    painter->setFont(m_starts.font());
    painter->setPen(startColor);
    painter->drawText(start, Qt::AlignLeft | Qt::AlignVCenter, turn.turn.startLabel);
}

#include "views/detail/SpeakerTurnDelegate.h"

#include "views/common/TextStyle.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int turnSpacing = 14;
constexpr int headerSpacing = 6;
constexpr int textSpacing = 3;

QFont boldFont(TextStyle style)
{
    QFont font = styledFont(style);
    font.setBold(true);
    return font;
}
}

SpeakerTurnDelegate::SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent)
    : WrappedRowDelegate(parent),
      m_model(model),
      m_names(boldFont(TextStyle::caption)),
      m_starts(styledFont(TextStyle::caption2)),
      m_texts(styledFont(TextStyle::body))
{
}

SpeakerTurnDelegate::Header SpeakerTurnDelegate::header(int row) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    const QSize name = m_names.size(turn.name);
    const QSize start = m_starts.size(turn.turn.startLabel);
    return {name.width(), start.width(), std::max(name.height(), start.height())};
}

QString SpeakerTurnDelegate::shownText(int row) const
{
    const QString& text = m_model.row(row).turn.text;
    // A row ends its line anyway: a line break that ends a piece the next row
    // goes on from would add an empty line between them.
    const bool continued = row + 1 < m_model.rowCount() && !m_model.row(row + 1).headed;
    return continued && text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
}

int SpeakerTurnDelegate::textHeight(int row) const
{
    return m_texts.height(m_model.row(row).turn.id, shownText(row), rowWidth());
}

int SpeakerTurnDelegate::textTop(int row) const
{
    // A later piece of a turn goes on straight under the piece before it.
    if (!m_model.row(row).headed)
        return 0;
    return (row > 0 ? turnSpacing : 0) + header(row).height + textSpacing;
}

QRect SpeakerTurnDelegate::textRect(const QRect& rowRect, int row) const
{
    return {rowRect.left(), rowRect.top() + textTop(row), rowRect.width(), textHeight(row)};
}

QSize SpeakerTurnDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int row = index.row();
    return {rowWidth(), textTop(row) + textHeight(row)};
}

void SpeakerTurnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    painter->save();
    if (turn.headed)
        paintHeader(painter, option, row);
    painter->setPen(option.palette.color(QPalette::WindowText));
    m_texts.shaped(turn.turn.id, shownText(row), rowWidth()).draw(painter, textRect(option.rect, row).topLeft());
    painter->restore();
}

void SpeakerTurnDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, int row) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    const int top = option.rect.top() + (row > 0 ? turnSpacing : 0);
    const Header sizes = header(row);
    painter->setFont(m_names.font());
    painter->setPen(turn.color);
    painter->drawText(QRect(option.rect.left(), top, sizes.nameWidth, sizes.height), Qt::AlignLeft | Qt::AlignVCenter,
                      turn.name);
    const int startLeft = option.rect.left() + sizes.nameWidth + headerSpacing;
    painter->setFont(m_starts.font());
    painter->setPen(emphasisColor(option.widget, TextEmphasis::tertiary));
    painter->drawText(QRect(startLeft, top, sizes.startWidth, sizes.height), Qt::AlignLeft | Qt::AlignVCenter,
                      turn.turn.startLabel);
}

#include "views/detail/SpeakerTurnDelegate.h"

#include "views/common/TextStyle.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {
constexpr int turnSpacing = 14;
constexpr int headerSpacing = 6;
constexpr int textSpacing = 3;

// Breaks the text into lines of `width` at word boundaries, as a wrapping label does; gives the height.
int wrap(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

}

QSize SpeakerTurnDelegate::labelSize(const QFont& font, QHash<QString, QSize>& known, const QString& text)
{
    // Four speakers and a few thousand start times: each is measured once.
    if (const auto found = known.constFind(text); found != known.cend())
        return *found;
    // What a label that does not wrap takes for the text.
    const QSize size = QFontMetrics(font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).size();
    known.insert(text, size);
    return size;
}

SpeakerTurnDelegate::SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent)
    : QStyledItemDelegate(parent),
      m_model(model),
      m_nameFont(styledFont(TextStyle::caption)),
      m_startFont(styledFont(TextStyle::caption2)),
      m_textFont(styledFont(TextStyle::body))
{
    m_nameFont.setBold(true);
}

SpeakerTurnDelegate::Header SpeakerTurnDelegate::header(int row) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    const QSize name = labelSize(m_nameFont, m_nameSizes, turn.name);
    const QSize start = labelSize(m_startFont, m_startSizes, turn.turn.startLabel);
    return {name.width(), start.width(), std::max(name.height(), start.height())};
}

int SpeakerTurnDelegate::textHeight(int row) const
{
    // Not laid out yet: no width to wrap at.
    if (m_rowWidth <= 0)
        return 0;
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    if (const Measured* known = m_heights.object(turn.turn.id); known && known->width == m_rowWidth
        && known->text == turn.turn.text)
        return known->height;
    // Measuring alone keeps no glyphs: most turns are measured but never shown.
    QTextLayout layout(turn.turn.text, m_textFont);
    const int height = wrap(layout, m_rowWidth);
    m_heights.insert(turn.turn.id, new Measured{turn.turn.text, m_rowWidth, height});
    return height;
}

const QTextLayout& SpeakerTurnDelegate::shaped(int row) const
{
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    if (const Shaped* known = m_shaped.object(turn.turn.id); known && known->width == m_rowWidth
        && known->text == turn.turn.text)
        return known->layout;
    auto* entry = new Shaped{turn.turn.text, m_rowWidth, {}};
    entry->layout.setText(turn.turn.text);
    entry->layout.setFont(m_textFont);
    entry->layout.setCacheEnabled(true);
    wrap(entry->layout, m_rowWidth);
    m_shaped.insert(turn.turn.id, entry);
    return entry->layout;
}

QRect SpeakerTurnDelegate::textRect(const QRect& rowRect, int row) const
{
    const int top = rowRect.top() + (row > 0 ? turnSpacing : 0) + header(row).height + textSpacing;
    return {rowRect.left(), top, rowRect.width(), textHeight(row)};
}

QSize SpeakerTurnDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int row = index.row();
    return {m_rowWidth, (row > 0 ? turnSpacing : 0) + header(row).height + textSpacing + textHeight(row)};
}

void SpeakerTurnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const SpeakerTurnModel::Row& turn = m_model.row(row);
    painter->save();
    const int top = option.rect.top() + (row > 0 ? turnSpacing : 0);
    const Header sizes = header(row);
    painter->setFont(m_nameFont);
    painter->setPen(turn.color);
    painter->drawText(QRect(option.rect.left(), top, sizes.nameWidth, sizes.height), Qt::AlignLeft | Qt::AlignVCenter,
                      turn.name);
    const int startLeft = option.rect.left() + sizes.nameWidth + headerSpacing;
    painter->setFont(m_startFont);
    painter->setPen(emphasisColor(option.widget, TextEmphasis::tertiary));
    painter->drawText(QRect(startLeft, top, sizes.startWidth, sizes.height), Qt::AlignLeft | Qt::AlignVCenter,
                      turn.turn.startLabel);
    painter->setPen(option.palette.color(QPalette::WindowText));
    shaped(row).draw(painter, textRect(option.rect, row).topLeft());
    painter->restore();
}

/*
 * Sizes and paints each chat row from the shared model; sizeHint, textRect and paint all stack the
 * same pieces from the top: lead, rowGap, then either the header, textGap and wrapped text or the
 * pending line, then rowGap and trail. Because textRect repeats the offsets paintMessage uses, the
 * selectable text laid over a row lines up with the painted text, and changing one offset means
 * changing both. The pending row is drawn from the model's last row and has no text rectangle.
 */
#include "views/chat/ChatMessageDelegate.h"

#include "views/chat/ChatMessageModel.h"
#include "views/common/BusySpinner.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int sidePadding = 12;
constexpr int endPadding = 8;
constexpr int rowGap = 6;
constexpr int headerGap = 6;
constexpr int textGap = 3;
// Icons are made into pixmaps at this size, and no header is ever shorter than it.
constexpr int iconSize = 12;
// The parting line stands in the middle of its 3 points, with 2 above and below.
constexpr int dividerHeight = 2 + 3 + 2;
constexpr int dividerOffset = 2 + 1;
constexpr int spinnerSize = 14;
constexpr int spinnerGap = 8;
// Name colour for engine replies; the asker's name uses the palette's highlight colour instead.
const QColor replyTint(0x8e, 0x44, 0xad);

QFont boldFont(TextStyle style)
{
    QFont font = styledFont(style);
    font.setBold(true);
    return font;
}

ChatRow::Kind kindOf(const ChatMessageModel& model, int row)
{
    return model.row(row).kind;
}
}

// Both icons are turned into pixmaps once here, so painting only draws them.
ChatMessageDelegate::ChatMessageDelegate(const ChatMessageModel& model, QObject* parent)
    : WrappedRowDelegate(parent),
      m_model(model),
      m_speakers(boldFont(TextStyle::caption)),
      m_facts(styledFont(TextStyle::caption2)),
      m_captions(styledFont(TextStyle::caption)),
      m_texts(styledFont(TextStyle::body)),
      m_personIcon(symbolIcon(QStringLiteral("person.fill")).pixmap(iconSize, iconSize)),
      m_sparkleIcon(symbolIcon(QStringLiteral("sparkle")).pixmap(iconSize, iconSize))
{
}

QMargins ChatMessageDelegate::padding()
{
    return {sidePadding, endPadding, sidePadding, endPadding};
}

// The first row carries the list's top margin; every later row starts with room for its parting
// line instead.
int ChatMessageDelegate::lead(int row)
{
    return row == 0 ? endPadding : dividerHeight;
}

int ChatMessageDelegate::trail(int row) const
{
    // Only the last row carries the list's bottom margin; all others end right after their
    // content.
    return row == m_model.rowCount() - 1 ? endPadding : 0;
}

int ChatMessageDelegate::contentWidth() const
{
    // Clamped so a row narrower than both side paddings together, under 24 points, gives a zero
    // width rather than a negative one.
    return std::max(0, rowWidth() - 2 * sidePadding);
}

ChatMessageDelegate::Header ChatMessageDelegate::header(int row) const
{
    const ChatRow& message = m_model.row(row);
    const QSize speaker = m_speakers.size(message.speaker);
    // The header is as tall as its tallest piece: the icon, the bold name, or the facts line,
    // whose dot and time are measured apart and may differ in height.
    const int facts = std::max(m_facts.size(QStringLiteral("·")).height(), m_facts.size(message.time).height());
    return {speaker.width(), std::max({iconSize, speaker.height(), facts})};
}

int ChatMessageDelegate::textHeight(int row) const
{
    const ChatRow& message = m_model.row(row);
    return m_texts.height(message.id, message.text, contentWidth());
}

int ChatMessageDelegate::pendingHeight() const
{
    // Reads the text of the model's last row, so it holds only while the pending row is last; the
    // spinner's 14 points are the floor.
    return std::max(spinnerSize, m_captions.size(m_model.row(m_model.rowCount() - 1).text).height());
}

QRect ChatMessageDelegate::textRect(const QRect& rowRect, int row) const
{
    // A pending row has no selectable text, so an empty rectangle is returned.
    if (kindOf(m_model, row) == ChatRow::Kind::pending)
        return {};
    // Mirrors paintMessage, whose top is rowRect.top() + lead + rowGap; the header and textGap
    // then come before the text.
    const int top = rowRect.top() + lead(row) + rowGap + header(row).height + textGap;
    return {rowRect.left() + sidePadding, top, contentWidth(), textHeight(row)};
}

QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int row = index.row();
    const int content = kindOf(m_model, row) == ChatRow::Kind::pending
                          ? pendingHeight()
                          : header(row).height + textGap + textHeight(row);
    // For a middle message row with a 16-point header and 40 points of text: 7 + 6 + 16 + 3 + 40 +
    // 6 + 0 = 78.
    return {rowWidth(), lead(row) + rowGap + content + rowGap + trail(row)};
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    // Saved and restored so the pens and fonts set below do not carry over to the next row
    // painted.
    painter->save();
    if (row > 0) {
        const int y = option.rect.top() + dividerOffset;
        painter->setPen(QColor(128, 128, 128, 60));
        painter->drawLine(option.rect.left() + sidePadding, y, option.rect.right() - sidePadding, y);
    }
    const int top = option.rect.top() + lead(row) + rowGap;
    if (kindOf(m_model, row) == ChatRow::Kind::pending)
        paintPending(painter, option, top);
    else
        paintMessage(painter, option, row, top);
    painter->restore();
}

void ChatMessageDelegate::paintMessage(QPainter* painter, const QStyleOptionViewItem& option, int row, int top) const
{
    const ChatRow& message = m_model.row(row);
    const bool reply = message.kind == ChatRow::Kind::reply;
    const Header sizes = header(row);
    int x = option.rect.left() + sidePadding;
    // The icon is centred in the header height; with a 16-point header it sits (16 - 12) / 2 = 2
    // points below the top.
    painter->drawPixmap(x, top + (sizes.height - iconSize) / 2, reply ? m_sparkleIcon : m_personIcon);
    x += iconSize + headerGap;
    painter->setFont(m_speakers.font());
    painter->setPen(reply ? replyTint : option.palette.color(QPalette::Highlight));
    painter->drawText(QRect(x, top, sizes.speakerWidth, sizes.height), Qt::AlignLeft | Qt::AlignVCenter,
                      message.speaker);
    x += sizes.speakerWidth + headerGap;
    painter->setFont(m_facts.font());
    painter->setPen(emphasisColor(option.widget, TextEmphasis::tertiary));
    // The dot and then the time each get their own measured width plus headerGap, continuing along
    // x after the name.
    for (const QString& fact : {QStringLiteral("·"), message.time}) {
        const int width = m_facts.size(fact).width();
        painter->drawText(QRect(x, top, width, sizes.height), Qt::AlignLeft | Qt::AlignVCenter, fact);
        x += width + headerGap;
    }
    painter->setPen(option.palette.color(QPalette::WindowText));
    // The shaped lines are fetched for the same id and width that textHeight measured, so the
    // drawn text fills the height sizeHint gave it.
    m_texts.shaped(message.id, message.text, contentWidth()).draw(painter, textRect(option.rect, row).topLeft());
}

void ChatMessageDelegate::paintPending(QPainter* painter, const QStyleOptionViewItem& option, int top) const
{
    const int left = option.rect.left() + sidePadding;
    // Steps through 12 positions of 30 degrees, one every 60 ms, in step with the list's timer; at
    // 1234567 ms, 20576 % 12 = 8 gives 240 degrees.
    const int angle = int(QDateTime::currentMSecsSinceEpoch() / 60 % 12) * 30;
    BusySpinner::paint(*painter, QRectF(left, top, spinnerSize, spinnerSize), angle,
                       emphasisColor(option.widget, TextEmphasis::tertiary),
                       emphasisColor(option.widget, TextEmphasis::secondary));
    const QString& text = m_model.row(m_model.rowCount() - 1).text;
    painter->setFont(m_captions.font());
    painter->setPen(emphasisColor(option.widget, TextEmphasis::secondary));
    const int textLeft = left + spinnerSize + spinnerGap;
    painter->drawText(QRect(textLeft, top, m_captions.size(text).width(), pendingHeight()),
                      Qt::AlignLeft | Qt::AlignVCenter, text);
}

/*
 * Shows the chat model through ChatMessageDelegate in a wrapped-row list, with a selectable label
 * laid over row text, a repaint timer while a reply is pending, and an optional placeholder while
 * the model is empty. Each model change calls refreshRows, which keeps the timer and the
 * placeholder in line with the model. updateGeometries keeps the view at the bottom when the
 * reader was already there or when showNewest asked for it.
 */
#include "views/chat/ChatMessageList.h"

#include "views/chat/ChatMessageDelegate.h"
#include "views/chat/ChatMessageModel.h"
#include "views/common/SelectableRowText.h"

#include <QScrollBar>
#include <QTimer>

ChatMessageList::ChatMessageList(ChatMessageModel& model, QWidget* parent)
    : ChatMessageList(model, new ChatMessageDelegate(model), parent)
{
}

// The lambda hands SelectableRowText the delegate's own textRect, so the selectable label covers
// exactly the text the delegate paints.
ChatMessageList::ChatMessageList(ChatMessageModel& model, ChatMessageDelegate* delegate, QWidget* parent)
    : WrappedRowList(delegate, {Qt::DisplayRole, ChatMessageModel::KindRole}, parent),
      m_model(model),
      m_delegate(delegate),
      m_selectable(new SelectableRowText(*this, delegate->textFont(),
                                         Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard,
                                         [delegate](const QModelIndex& index, const QRect& rowRect) {
                                             return delegate->textRect(rowRect, index.row());
                                         })),
      m_spinner(new QTimer(this))
{
    // A wheel step goes as far as in any scroll area, not by the height of the first message.
    verticalScrollBar()->setSingleStep(20);

    m_spinner->setInterval(60);
    // Each tick repaints only the last row, where the pending spinner is drawn; the 60 ms interval
    // matches the delegate's angle step.
    connect(m_spinner, &QTimer::timeout, this, [this] { update(m_model.index(m_model.rowCount() - 1)); });
    // Any insertion, removal or data change rechecks the timer and the placeholder.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &ChatMessageList::refreshRows);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &ChatMessageList::refreshRows);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &ChatMessageList::refreshRows);
    // Last: the settings above would lay the rows out again each.
    setModel(&model);
}

QLabel* ChatMessageList::selectableText() const
{
    return m_selectable->label();
}

void ChatMessageList::liftText(const QModelIndex& index)
{
    m_selectable->lift(index);
}

void ChatMessageList::setPlaceholder(QWidget* placeholder)
{
    m_placeholder = placeholder;
    // Reparented into the viewport so its geometry is in viewport coordinates; the placeholder
    // must not be null, as it is used at once.
    m_placeholder->setParent(viewport());
    // Sets its visibility and place now instead of waiting for the next model change.
    refreshRows();
}

void ChatMessageList::showNewest()
{
    m_showNewest = true;
    // The flag is read and cleared by the next updateGeometries, so one call forces one jump to
    // the end.
    scheduleDelayedItemsLayout();
}

void ChatMessageList::refreshRows()
{
    // The timer is touched only when its state differs from isPending, so a running timer is not
    // restarted on every change.
    if (m_model.isPending() != m_spinner->isActive()) {
        if (m_model.isPending())
            m_spinner->start();
        else
            m_spinner->stop();
    }
    if (m_placeholder) {
        m_placeholder->setVisible(m_model.rowCount() == 0);
        placePlaceholder();
    }
}

void ChatMessageList::placePlaceholder()
{
    if (!m_placeholder || m_placeholder->isHidden())
        return;
    // The placeholder fills the area inside the rows' padding: in a 300-point-wide viewport it
    // goes at x 12, y 8, and is 276 wide.
    const QRect room = viewport()->rect().marginsRemoved(ChatMessageDelegate::padding());
    // Height follows the width when the widget supports it, so wrapping text in the placeholder
    // gets its full height.
    const int height = m_placeholder->hasHeightForWidth() ? m_placeholder->heightForWidth(room.width())
                                                          : m_placeholder->sizeHint().height();
    m_placeholder->setGeometry(room.left(), room.top(), room.width(), height);
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    WrappedRowList::resizeEvent(event);
    // Placed again on each resize so its width follows the viewport.
    placePlaceholder();
}

void ChatMessageList::updateGeometries()
{
    // The range is still that of the rows as they were: the reader was at the
    // bottom if the bar was at its end.
    QScrollBar* bar = verticalScrollBar();
    const bool followBottom = m_showNewest || bar->value() >= bar->maximum();
    WrappedRowList::updateGeometries();
    // Placed after the base class lays the rows out, so the selectable label follows rows that
    // moved.
    m_selectable->place();
    if (followBottom)
        bar->setValue(bar->maximum());
    m_showNewest = false;
}


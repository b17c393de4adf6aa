#include "chat/views/ChatMessageList.h"

#include "chat/views/ChatMessageDelegate.h"
#include "chat/views/ChatMessageModel.h"
#include "views/common/SelectableRowText.h"

#include <QScrollBar>
#include <QTimer>

ChatMessageList::ChatMessageList(ChatMessageModel& model, QWidget* parent)
    : QListView(parent),
      m_model(model),
      m_delegate(new ChatMessageDelegate(model, this)),
      m_selectable(new SelectableRowText(*this, m_delegate->textFont(),
                                         Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard,
                                         [this](const QModelIndex& index, const QRect& rowRect) {
                                             return m_delegate->textRect(rowRect, index.row());
                                         })),
      m_spinner(new QTimer(this))
{
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A wheel step goes as far as in any scroll area, not by the height of the first message.
    verticalScrollBar()->setSingleStep(20);
    setItemDelegate(m_delegate);

    m_spinner->setInterval(60);
    connect(m_spinner, &QTimer::timeout, this, [this] { update(m_model.index(m_model.rowCount() - 1)); });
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

void ChatMessageList::setPlaceholder(QWidget* placeholder)
{
    m_placeholder = placeholder;
    m_placeholder->setParent(viewport());
    refreshRows();
}

void ChatMessageList::showNewest()
{
    m_showNewest = true;
    scheduleDelayedItemsLayout();
}

void ChatMessageList::refreshRows()
{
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
    const QRect room = viewport()->rect().marginsRemoved(ChatMessageDelegate::padding());
    const int height = m_placeholder->hasHeightForWidth() ? m_placeholder->heightForWidth(room.width())
                                                          : m_placeholder->sizeHint().height();
    m_placeholder->setGeometry(room.left(), room.top(), room.width(), height);
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    placePlaceholder();
    // Wrapped messages change height with the width: lay them out again at
    // once, so no row is painted at its old height.
    if (viewport()->width() != m_delegate->rowWidth()) {
        m_delegate->setRowWidth(viewport()->width());
        doItemsLayout();
    }
}

void ChatMessageList::updateGeometries()
{
    // The range is still that of the rows as they were: the reader was at the
    // bottom if the bar was at its end.
    QScrollBar* bar = verticalScrollBar();
    const bool followBottom = m_showNewest || bar->value() >= bar->maximum();
    QListView::updateGeometries();
    if (followBottom)
        bar->setValue(bar->maximum());
    m_showNewest = false;
    m_selectable->place();
}

void ChatMessageList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // Another text or kind may take another height; a new engine's name only needs a repaint.
    if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(ChatMessageModel::KindRole))
        scheduleDelayedItemsLayout();
}

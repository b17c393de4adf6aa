/*
 * Keeps the delegate's row width equal to the viewport's width and lays the rows out again when
 * that width or a height-changing role changes. The delegate reads the width when it sizes rows,
 * so the width must be set before the layout runs.
 */
#include "views/common/WrappedRowList.h"

#include "views/common/WrappedRowDelegate.h"

#include <algorithm>

WrappedRowList::WrappedRowList(WrappedRowDelegate* delegate, QList<int> relayoutRoles, QWidget* parent)
    : QListView(parent), m_rowDelegate(delegate), m_relayoutRoles(std::move(relayoutRoles))
{
    // Reparented to the list, so the delegate is deleted with it.
    delegate->setParent(this);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(delegate);
}

void WrappedRowList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Only a change of width relayouts; a resize in height alone keeps the rows as they are.
    if (viewport()->width() != m_rowDelegate->rowWidth()) {
        m_rowDelegate->setRowWidth(viewport()->width());
        // The layout runs immediately rather than being deferred, so the next paint already uses
        // the new heights.
        doItemsLayout();
    }
}

void WrappedRowList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // An empty role list means any role may have changed, so it counts as a height change too. The
    // layout is deferred, so several changes in one pass cost one layout.
    const bool resized = std::any_of(roles.cbegin(), roles.cend(),
                                     [this](int role) { return m_relayoutRoles.contains(role); });
    // Other roles (a name, a colour) only need a repaint.
    if (roles.isEmpty() || resized)
        scheduleDelayedItemsLayout();
}

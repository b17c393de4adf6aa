/*
 * Keeps one hidden plain-text label on the list's viewport and filters the viewport's mouse
 * events. Hovering a row lays the label over that row's text through lift and place, with the
 * caller's TextRect giving its geometry. A press inside a row's text lifts that row and sets the
 * forwarding flag. Each press, move and release is then copied to the label in its own
 * coordinates, so the label does the selecting itself. The four mouse event types are always
 * consumed, so the list never sees them.
 */
#include "views/common/SelectableRowText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

SelectableRowText::SelectableRowText(QAbstractItemView& list, const QFont& font, Qt::TextInteractionFlags flags,
                                     TextRect textRect)
    : QObject(&list), m_list(list), m_viewport(list.viewport()), m_label(new QLabel(m_viewport)),
      m_textRect(std::move(textRect))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(font);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(flags);
    m_label->setBackgroundRole(QPalette::Base);
    m_label->setForegroundRole(QPalette::WindowText);
    m_label->setAutoFillBackground(true);
    m_label->hide();
    // Mouse tracking is required so that moves arrive with no button held; hover lifting depends
    // on them.
    m_viewport->setMouseTracking(true);
    m_viewport->installEventFilter(this);
}

void SelectableRowText::lift(const QModelIndex& index)
{
    m_lifted = index;
    place();
}

void SelectableRowText::place()
{
    // An invalid index, or a row whose visual rectangle is invalid, hides the label instead of
    // placing it.
    const QRect row = m_lifted.isValid() ? m_list.visualRect(m_lifted) : QRect();
    if (!row.isValid()) {
        m_label->hide();
        return;
    }
    // Same text: the label keeps its selection.
    m_label->setText(m_lifted.data().toString());
    m_label->setGeometry(m_textRect(m_lifted, row));
    m_label->show();
}

bool SelectableRowText::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the viewport kept at construction: while the list is being
    // destroyed its viewport still gets events, and the list is no longer one.
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click takes the same path as a press, so it too reaches the label and starts
    // forwarding.
    case QEvent::MouseButtonDblClick: press(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseMove: pointerMoved(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseButtonRelease: release(static_cast<QMouseEvent*>(event)); return true;
    default: return false;
    }
}

void SelectableRowText::forward(QMouseEvent* event)
{
    // Only the local position is remapped from the viewport to the label; the scene and global
    // positions are passed on unchanged.
    QMouseEvent copy(event->type(), m_label->mapFrom(m_viewport, event->position()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QApplication::sendEvent(m_label, &copy);
}

void SelectableRowText::press(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = m_list.indexAt(point);
    if (!index.isValid() || !m_textRect(index, m_list.visualRect(index)).contains(point))
        return;
    // The pointer stood still over the label holding a selection elsewhere.
    lift(index);
    // A press of its own would have given it the focus, for the keys that copy.
    if (m_label->focusPolicy() & Qt::ClickFocus)
        m_label->setFocus(Qt::MouseFocusReason);
    m_forwarding = true;
    forward(event);
}

void SelectableRowText::pointerMoved(QMouseEvent* event)
{
    if (m_forwarding) {
        forward(event);
        return;
    }
    // A held button, or a selection in the label, keeps the label on its row, so moving away does
    // not lose the selected text.
    if (event->buttons() != Qt::NoButton || m_label->hasSelectedText())
        return;
    const QModelIndex index = m_list.indexAt(event->position().toPoint());
    // Lifting only when the row changes avoids resetting the text and geometry on every move.
    if (index.isValid() && index != m_lifted)
        lift(index);
}

void SelectableRowText::release(QMouseEvent* event)
{
    if (!m_forwarding)
        return;
    m_forwarding = false;
    forward(event);
}

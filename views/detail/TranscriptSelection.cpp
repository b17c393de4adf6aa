/*
 * Gives the transcript list text selection that runs across speaker turns, by filtering the events
 * of the list and its viewport. Keys and context menus are taken from either, but mouse events
 * only from the viewport. A press starts or extends `m_selection` at the text place under the
 * pointer, each move extends it, and the release ends the drag and offers the text as the primary
 * selection. While a drag holds the pointer above or below the part in sight, a timer scrolls the
 * enclosing scroll bar and extends again. Places come from the delegate's `offsetAt` in a row's
 * visual rectangle, the text from the model's `copiedText`, and each change repaints the viewport.
 */
#include "views/detail/TranscriptSelection.h"

#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

namespace {
// A drag past the edge of the view scrolls this often, faster the farther the
// pointer is, up to a screenful a second.
constexpr int autoScrollInterval = 25;
// Each tick scrolls by the pointer's distance past the edge in pixels, capped at this: 40 pixels
// every 25 ms at most.
constexpr int autoScrollLongestStep = 40;

// Both the shortcut override and the key press use this test, so the keys the filter claims are
// the same keys it then handles.
bool selectsOrCopies(const QKeyEvent& event)
{
    return event.matches(QKeySequence::SelectAll) || event.matches(QKeySequence::Copy);
}
}

TranscriptSelection::TranscriptSelection(SpeakerTurnList& list, const SpeakerTurnModel& model,
                                         const SpeakerTurnDelegate& delegate)
    : QObject(&list), m_list(list), m_viewport(*list.viewport()), m_model(model), m_delegate(delegate)
{
    // The timer runs only while `dragged` has started it; `released` and `scrollTowardsPointer`
    // stop it.
    m_autoScroll.setInterval(autoScrollInterval);
    connect(&m_autoScroll, &QTimer::timeout, this, &TranscriptSelection::scrollTowardsPointer);
    // The list gets the keys and context menus while it has focus; mouse events arrive on the
    // viewport.
    list.installEventFilter(this);
    m_viewport.installEventFilter(this);
}

QString TranscriptSelection::selectedText() const
{
    return m_model.copiedText(m_selection);
}

void TranscriptSelection::selectAll()
{
    const int rows = m_model.rowCount();
    // Runs from the first row's start to the last row's end: with 3 rows and 20 units in the last,
    // {0, 0} to {2, 20}. With no rows the selection stays as it was.
    if (rows > 0)
        select({0, 0}, {rows - 1, m_model.unitCount(rows - 1)});
    offerSelection();
}

void TranscriptSelection::copy() const
{
    if (!m_selection.isEmpty())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TranscriptSelection::clear()
{
    m_selection = {};
    m_viewport.update();
}

void TranscriptSelection::select(RowTextPosition anchor, RowTextPosition cursor)
{
    m_selection.select(anchor, cursor);
    m_viewport.update();
}

void TranscriptSelection::offerSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a primary selection, such as X11, take this; elsewhere the call does
    // nothing.
    if (clipboard->supportsSelection() && !m_selection.isEmpty())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

RowTextPosition TranscriptSelection::positionAt(QPoint point, QTextLine::CursorPosition mode) const
{
    const int rows = m_model.rowCount();
    // Above the viewport, or with no rows, the answer is a default-constructed position.
    if (point.y() < 0 || rows == 0)
        return {};
    // The x is clamped into the viewport so a pointer beside the list still hits the row at its
    // height: width 300 turns x = -20 into 0 and x = 450 into 299.
    const QPoint inside(std::clamp(point.x(), 0, std::max(0, m_viewport.width() - 1)), point.y());
    if (const QModelIndex index = m_list.indexAt(inside); index.isValid())
        return {index.row(), m_delegate.offsetAt(m_list.visualRect(index), index.row(), inside, mode)};
    // Below the last turn: its end.
    return {rows - 1, m_model.unitCount(rows - 1)};
}

bool TranscriptSelection::eventFilter(QObject* watched, QEvent* event)
{
    // While the list is being destroyed its viewport still gets events, and
    // the list is no longer one: nothing here may ask it for its viewport.
    if (watched != &m_list && watched != &m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The keys that select and copy are the text's while it has the
        // focus, whatever shortcuts the window has.
        if (!selectsOrCopies(*static_cast<QKeyEvent*>(event)))
            return false;
        event->accept();
        return true;
    // Keys that `keyPressed` does not handle return false and go on.
    case QEvent::KeyPress: return keyPressed(static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu: openMenu(static_cast<QContextMenuEvent*>(event)); return true;
    default: break;
    }
    if (watched != &m_viewport)
        return false;
    switch (event->type()) {
    // Returning true keeps the list's own click and drag handling from running.
    case QEvent::MouseButtonPress: pressed(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseButtonDblClick: doubleClicked(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseMove: dragged(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::MouseButtonRelease: released(static_cast<QMouseEvent*>(event)); return true;
    default: return false;
    }
}

bool TranscriptSelection::keyPressed(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else
        // Arrows and pages go on to the view the list lies in, which scrolls.
        return false;
    return true;
}

void TranscriptSelection::pressed(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const RowTextPosition at = positionAt(event->position().toPoint());
    // Shift keeps the existing anchor and moves only the cursor.
    if (event->modifiers() & Qt::ShiftModifier)
        m_selection.extend(at);
    else
        m_selection.begin(at);
    m_dragging = true;
    // Kept in global coordinates, because the viewport's content scrolls under the pointer and
    // each tick maps this point again.
    m_pointer = event->globalPosition().toPoint();
    m_viewport.update();
}

void TranscriptSelection::doubleClicked(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Uses the character under the pointer, not the nearest boundary, so `wordAt` gets the word
    // that was clicked.
    const RowTextPosition at = positionAt(event->position().toPoint(), QTextLine::CursorOnCharacter);
    const auto [from, to] = m_model.wordAt(at.row, at.offset);
    select({at.row, from}, {at.row, to});
    // Set so a following move extends from the word and the release offers it as the primary
    // selection.
    m_dragging = true;
}

void TranscriptSelection::dragged(QMouseEvent* event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_pointer = event->globalPosition().toPoint();
    extendToPointer();
    // Auto-scroll is needed only when the pointer is past the part in sight and there is a scroll
    // bar to move.
    if (pointerPastSight() == 0 || !m_list.enclosingScrollBar())
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start();
}

void TranscriptSelection::released(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_autoScroll.stop();
    offerSelection();
}

int TranscriptSelection::pointerPastSight() const
{
    const QRect sight = m_list.sight();
    const int y = m_viewport.mapFromGlobal(m_pointer).y();
    if (sight.isEmpty())
        return 0;
    // With the sight spanning y 0 to 399, y = -30 gives -30, y = 450 gives 51, and y = 200 gives
    // 0.
    return y < sight.top() ? y - sight.top() : y > sight.bottom() ? y - sight.bottom() : 0;
}

void TranscriptSelection::extendToPointer()
{
    QPoint point = m_viewport.mapFromGlobal(m_pointer);
    // The selection ends in the text in sight, next to the pointer.
    if (const QRect sight = m_list.sight(); !sight.isEmpty())
        point.setY(std::clamp(point.y(), sight.top(), sight.bottom()));
    m_selection.extend(positionAt(point));
    m_viewport.update();
}

void TranscriptSelection::scrollTowardsPointer()
{
    QScrollBar* bar = m_list.enclosingScrollBar();
    const int past = pointerPastSight();
    if (!bar || past == 0) {
        m_autoScroll.stop();
        return;
    }
    // A distance of 51 scrolls down by 40, and one of -30 scrolls up by 30. Extending afterwards
    // uses the new scroll position.
    bar->setValue(bar->value() + std::clamp(past, -autoScrollLongestStep, autoScrollLongestStep));
    extendToPointer();
}

void TranscriptSelection::openMenu(QContextMenuEvent* event)
{
    // A new menu is made for each request and deletes itself once closed.
    auto* menu = new QMenu(&m_list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //: Context menu of the transcript: copies the selected text
    QAction* copying = menu->addAction(tr("&Copy"), QKeySequence::Copy, this, &TranscriptSelection::copy);
    copying->setEnabled(!m_selection.isEmpty());
    //: Context menu of the transcript: selects the whole transcript
    menu->addAction(tr("Select All"), QKeySequence::SelectAll, this, &TranscriptSelection::selectAll);
    menu->popup(event->globalPos());
}

#include "views/detail/SpeakerTurnList.h"

#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnModel.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent)
    : QListView(parent), m_delegate(new SpeakerTurnDelegate(model, this)), m_selectable(new QLabel(viewport()))
{
    m_selectable->setTextFormat(Qt::PlainText);
    m_selectable->setFont(m_delegate->textFont());
    m_selectable->setWordWrap(true);
    m_selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Opaque on the box's colour, so the painted text beneath never shows twice.
    m_selectable->setBackgroundRole(QPalette::Base);
    m_selectable->setForegroundRole(QPalette::WindowText);
    m_selectable->setAutoFillBackground(true);
    m_selectable->hide();

    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A long transcript shows its first screen before the rest is measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(100);
    // The box it lies in draws the text background with its rounded corners.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    // As tall as its turns and no taller: spare room stays below the transcript.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    setItemDelegate(m_delegate);
    // Last: the settings above would lay the turns out again each.
    setModel(&model);
}

void SpeakerTurnList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Wrapped turns change height with the width: lay them out again at once,
    // so no turn is painted at its old height.
    if (viewport()->width() != m_delegate->rowWidth()) {
        m_delegate->setRowWidth(viewport()->width());
        doItemsLayout();
    }
}

void SpeakerTurnList::updateGeometries()
{
    QListView::updateGeometries();
    const int rows = model() ? model()->rowCount() : 0;
    const bool complete = rows == 0 || visualRect(model()->index(rows - 1, 0)).isValid();
    // Once every turn has been measured, a change or a new width lays them all
    // out in one go: in batches the turns in sight could stay blank for a moment.
    if (complete)
        setLayoutMode(QListView::SinglePass);
    const int height = rows > 0 ? contentsSize().height() : 0;
    // While the first batches go on, the list grows: the transcript never gets shorter under the reader.
    if (height != this->height() && (complete || height > this->height()))
        setFixedHeight(height);
    placeSelectable();
}

void SpeakerTurnList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A longer text may take more lines; a name or colour only needs a repaint.
    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
        scheduleDelayedItemsLayout();
}

void SpeakerTurnList::liftText(const QModelIndex& index)
{
    m_lifted = index;
    placeSelectable();
}

void SpeakerTurnList::placeSelectable()
{
    if (!m_lifted.isValid()) {
        m_selectable->hide();
        return;
    }
    const QRect row = visualRect(m_lifted);
    if (!row.isValid()) {
        m_selectable->hide();
        return;
    }
    // Same text: the label keeps its selection.
    m_selectable->setText(m_lifted.data().toString());
    m_selectable->setGeometry(m_delegate->textRect(row, m_lifted.row()));
    m_selectable->show();
}

void SpeakerTurnList::forward(QMouseEvent* event)
{
    QMouseEvent copy(event->type(), m_selectable->mapFrom(viewport(), event->position()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QApplication::sendEvent(m_selectable, &copy);
}

void SpeakerTurnList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !m_delegate->textRect(visualRect(index), index.row()).contains(event->position().toPoint()))
        return;
    // The pointer stood still over the label holding a selection elsewhere.
    liftText(index);
    m_forwarding = true;
    forward(event);
}

void SpeakerTurnList::mouseMoveEvent(QMouseEvent* event)
{
    if (m_forwarding) {
        forward(event);
        return;
    }
    if (event->buttons() != Qt::NoButton || m_selectable->hasSelectedText())
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index != m_lifted)
        liftText(index);
}

void SpeakerTurnList::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_forwarding)
        return;
    m_forwarding = false;
    forward(event);
}

void SpeakerTurnList::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

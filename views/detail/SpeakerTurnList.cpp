#include "views/detail/SpeakerTurnList.h"

#include "views/common/SelectableRowText.h"
#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnModel.h"

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent)
    : QListView(parent),
      m_delegate(new SpeakerTurnDelegate(model, this)),
      m_selectable(new SelectableRowText(*this, m_delegate->textFont(), Qt::TextSelectableByMouse,
                                         [this](const QModelIndex& index, const QRect& rowRect) {
                                             return m_delegate->textRect(rowRect, index.row());
                                         }))
{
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
    m_selectable->place();
}

void SpeakerTurnList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A longer text may take more lines; a name or colour only needs a repaint.
    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
        scheduleDelayedItemsLayout();
}

QLabel* SpeakerTurnList::selectableText() const
{
    return m_selectable->label();
}

void SpeakerTurnList::liftText(const QModelIndex& index)
{
    m_selectable->lift(index);
}

#include "views/detail/SpeakerTurnList.h"

#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnModel.h"
#include "views/detail/TranscriptSelection.h"

#include <QScrollBar>

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent)
    : SpeakerTurnList(model, new SpeakerTurnDelegate(model), parent)
{
}

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent)
    : WrappedRowList(delegate, {Qt::DisplayRole}, parent),
      m_delegate(delegate),
      m_selection(new TranscriptSelection(*this, model, *delegate))
{
    m_delegate->setSelection(&m_selection->selection());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long transcript shows its first screen before the rest is measured; a
    // row may hold a few thousand characters, so a batch is a few dozen rows.
    setLayoutMode(QListView::Batched);
    setBatchSize(20);
    // The box it lies in draws the text background with its rounded corners.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // As tall as its turns and no taller: spare room stays below the transcript.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    // A click on the text gives it the keys that select and copy.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Places in texts that changed mean nothing any more; a new name leaves them be.
    const auto forget = [this] { m_selection->clear(); };
    connect(&model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(&model, &QAbstractItemModel::modelReset, this, forget);
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [forget](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    forget();
            });
    // Last: the settings above would lay the turns out again each.
    setModel(&model);
}

QScrollBar* SpeakerTurnList::enclosingScrollBar() const
{
    return m_bar;
}

QRect SpeakerTurnList::sight() const
{
    return isVisible() ? viewport()->visibleRegion().boundingRect() : QRect();
}

void SpeakerTurnList::showEvent(QShowEvent* event)
{
    WrappedRowList::showEvent(event);
    for (QWidget* widget = parentWidget(); widget && !m_bar; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            m_bar = area->verticalScrollBar();
    }
}

void SpeakerTurnList::updateGeometries()
{
    WrappedRowList::updateGeometries();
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
}

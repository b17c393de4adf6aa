#include "views/detail/SpeakerTurnList.h"

#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnModel.h"

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent)
    : SpeakerTurnList(model, new SpeakerTurnDelegate(model), parent)
{
}

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent)
    : WrappedRowList(delegate, Qt::TextSelectableByMouse, {Qt::DisplayRole}, parent), m_delegate(delegate)
{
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
    // Last: the settings above would lay the turns out again each.
    setModel(&model);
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

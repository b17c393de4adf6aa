#include "views/detail/SpeakerTurnList.h"

#include "views/detail/SpeakerTurnDelegate.h"
#include "views/detail/SpeakerTurnModel.h"
#include "views/detail/TranscriptSelection.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace {
// Turns are measured between turns of the event loop for about this long at a
// time, and laid out again at most this often while they are. Measuring starts
// a moment after a change, once what the reader sees is on screen.
constexpr int measuringSlice = 10;
constexpr int layoutInterval = 250;
constexpr int measuringDelay = 50;
// Each pass of posted layout requests lays out one more level of the widgets
// around the list; the detail screen nests a handful.
constexpr int settlingPasses = 12;
}

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent)
    : SpeakerTurnList(model, new SpeakerTurnDelegate(model), parent)
{
}

SpeakerTurnList::SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent)
    : WrappedRowList(delegate, {Qt::DisplayRole}, parent),
      m_model(model),
      m_delegate(delegate),
      m_selection(new TranscriptSelection(*this, model, *delegate))
{
    m_delegate->setSelection(&m_selection->selection());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_measuring.setSingleShot(true);
    connect(&m_measuring, &QTimer::timeout, this, &SpeakerTurnList::measureSlice);
    // The box it lies in draws the text background with its rounded corners.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // As tall as its turns and no taller: spare room stays below the transcript.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    // A click on the text gives it the keys that select and copy.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Places in texts that changed mean nothing any more, and the texts are
    // measured again; a new name leaves them be.
    const auto forget = [this] {
        m_selection->clear();
        m_anchor.reset();
        measureFromTheTop();
    };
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
    measureFromTheTop();
}

void SpeakerTurnList::doItemsLayout()
{
    if (!m_anchor)
        m_anchor = sightAnchor();
    measureTurnsInSight(m_anchor);
    WrappedRowList::doItemsLayout();
    m_layoutDue = false;
    m_sinceLayout.start();
    scrollToAnchor();
}

void SpeakerTurnList::updateGeometries()
{
    WrappedRowList::updateGeometries();
    const int height = m_model.rowCount() > 0 ? contentsSize().height() : 0;
    if (height == this->height())
        return;
    setFixedHeight(height);
    // The scroll area takes it only after the widgets between have been laid
    // out again, a level per pass of posted events: until then, the reader's
    // turn cannot be scrolled back to its place, and would be painted elsewhere.
    if (m_bar && !m_settling) {
        m_settling = true;
        QMetaObject::invokeMethod(this, &SpeakerTurnList::settle, Qt::QueuedConnection);
    }
}

void SpeakerTurnList::settle()
{
    {
        const QScopedValueRollback keeping(m_keepingPlace, true);
        for (int pass = 0; pass < settlingPasses; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    m_settling = false;
    scrollToAnchor();
}

void SpeakerTurnList::showEvent(QShowEvent* event)
{
    WrappedRowList::showEvent(event);
    if (m_bar)
        return;
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            m_bar = area->verticalScrollBar();
            connect(m_bar, &QScrollBar::valueChanged, this, [this] {
                // The reader scrolled: the place to keep is where they are now.
                if (!m_keepingPlace)
                    m_anchor.reset();
                measureScrolledInto();
            });
            connect(m_bar, &QScrollBar::rangeChanged, this, &SpeakerTurnList::scrollToAnchor);
            return;
        }
    }
}

void SpeakerTurnList::resizeEvent(QResizeEvent* event)
{
    const int width = m_delegate->rowWidth();
    WrappedRowList::resizeEvent(event);
    if (m_delegate->rowWidth() != width)
        measureFromTheTop();
}

QScrollBar* SpeakerTurnList::enclosingScrollBar() const
{
    return m_bar;
}

QRect SpeakerTurnList::sight() const
{
    return isVisible() ? viewport()->visibleRegion().boundingRect() : QRect();
}

std::optional<SpeakerTurnList::SightAnchor> SpeakerTurnList::sightAnchor() const
{
    const QRect shown = sight();
    const QModelIndex index = shown.isEmpty() ? QModelIndex() : indexAt(QPoint(0, shown.top()));
    if (!index.isValid())
        return std::nullopt;
    return SightAnchor{index.row(), visualRect(index).top() - shown.top()};
}

int SpeakerTurnList::placeInSight(int row) const
{
    return visualRect(m_model.index(row)).top() - sight().top();
}

void SpeakerTurnList::measureTurnsInSight(const std::optional<SightAnchor>& anchor)
{
    const QRect shown = sight();
    const int room = shown.isEmpty() ? window()->height() : shown.height();
    int covered = anchor ? anchor->top : 0;
    for (int row = anchor ? anchor->row : 0; row < m_model.rowCount() && covered < room; ++row) {
        m_delegate->measure(row);
        covered += m_delegate->rowHeight(row);
    }
}

bool SpeakerTurnList::sightIsLaidOut() const
{
    const QRect shown = sight();
    for (QModelIndex index = shown.isEmpty() ? QModelIndex() : indexAt(QPoint(0, shown.top())); index.isValid();
         index = index.siblingAtRow(index.row() + 1)) {
        const QRect rect = visualRect(index);
        if (!rect.isValid() || rect.top() > shown.bottom())
            break;
        if (rect.height() != m_delegate->rowHeight(index.row()))
            return false;
    }
    return true;
}

void SpeakerTurnList::measureScrolledInto()
{
    measureTurnsInSight(sightAnchor());
    if (!sightIsLaidOut())
        doItemsLayout();
}

void SpeakerTurnList::scrollToAnchor()
{
    if (!m_anchor)
        return;
    if (!m_bar || m_anchor->row >= m_model.rowCount() || sight().isEmpty()) {
        m_anchor.reset();
        return;
    }
    if (const int moved = placeInSight(m_anchor->row) - m_anchor->top; moved != 0) {
        const QScopedValueRollback keeping(m_keepingPlace, true);
        m_bar->setValue(m_bar->value() + moved);
    }
    // Kept until the view has taken the list's height: a shorter list may yet move it.
    if (m_anchor && !m_settling && placeInSight(m_anchor->row) == m_anchor->top)
        m_anchor.reset();
}

void SpeakerTurnList::measureFromTheTop()
{
    m_nextToMeasure = 0;
    m_measuring.start(measuringDelay);
}

void SpeakerTurnList::measureSlice()
{
    QElapsedTimer slice;
    slice.start();
    const int rows = m_model.rowCount();
    while (m_nextToMeasure < rows && slice.elapsed() < measuringSlice)
        m_layoutDue = m_delegate->measure(m_nextToMeasure++) || m_layoutDue;
    const bool done = m_nextToMeasure >= rows;
    // A layout asks every turn its height: not after each slice, but often
    // enough for the scroll bar to follow.
    if (m_layoutDue && (done || m_sinceLayout.elapsed() >= layoutInterval))
        doItemsLayout();
    if (!done)
        m_measuring.start(0);
}

/*
 * Builds the recordings sidebar: a title, an empty-state prompt with an import button, a lock
 * banner and a list view whose rows RecordingRowDelegate paints from RecordingListModel. Model
 * signals (reset, inserts, removals, data changes) and capture signals feed refreshRows,
 * refreshHeights and refreshLock. Together these show or hide the empty state, lay rows out again
 * when a height changed, run the repaint timer, fade the lock dimming and put the selection back
 * on the list. What the user picks passes through pick, which holds the selection on the live
 * meeting while a capture runs and emits selectedChanged. showSelection copies the outside
 * selection into the selection model under m_syncingSelection, so that change is not taken as a
 * user pick. Deletion goes through one confirmation dialog at a time, with the meeting kept in
 * m_pendingDelete until the dialog finishes.
 */
#include "views/recordings/RecordingsListView.h"

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "library/RecordingStore.h"
#include "views/capture/ImportPanel.h"
#include "views/common/DeleteConfirmation.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/recordings/RecordingListModel.h"
#include "views/recordings/RecordingRowDelegate.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {
// A light tint of the accent marks the selected row, so the row's own colours
// (the red live line, the grey facts) stay readable on it.
QPalette withSelectionTint(QPalette palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor accent = palette.color(QPalette::Highlight);
    // Each channel moves 22% of the way from the base colour towards the accent, with integer
    // division truncating toward zero; for base 255 and accent 0 that is 255 + (-255) * 22 / 100 =
    // 255 - 56 = 199.
    const auto mix = [](int from, int to) { return from + (to - from) * 22 / 100; };
    palette.setColor(QPalette::Highlight, QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()),
                                                 mix(base.blue(), accent.blue())));
    // The tinted background stays close to the base colour, so selected text keeps the normal text
    // colour instead of the highlight text colour.
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    return palette;
}
}

RecordingsListView::RecordingsListView(RecordingStore& store, ImportManager& importer, CaptureManager& capture,
                                       TranscriptionManager& transcription, NotesManager& notes, QWidget* parent)
    : QWidget(parent), m_store(store), m_importer(importer), m_capture(capture)
{
    // One surface from the title down, like a sidebar.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    //: Title above the meeting list
    auto* title = plainLabel(tr("Recordings"), TextStyle::headline, this);
    title->setContentsMargins(12, 10, 12, 6);
    // Widgets stack top to bottom in the order added: title, empty state, lock banner, then the
    // list, whose stretch of 1 gives it the remaining height.
    layout->addWidget(title);
    layout->addWidget(makeEmptyState());
    layout->addWidget(makeLockBanner());
    layout->addWidget(makeList(transcription, notes), 1);
    // The order matters. makeAnimations needs the delegate and model from makeList. connectSources
    // needs the list's selection model. refreshRows needs the empty state, the banner and the
    // timer.
    makeAnimations();
    connectSources();
    refreshRows();
    refreshImportButton();
}

QWidget* RecordingsListView::makeEmptyState()
{
    m_emptyState = new QWidget(this);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(12, 6, 12, 6);
    empty->setSpacing(8);
    //: Meeting list when the library is empty
    auto* noRecordings = plainLabel(tr("No recordings yet"), TextStyle::subheadline, m_emptyState);
    setTextColor(noRecordings, emphasisColor(this, TextEmphasis::secondary));
    empty->addWidget(noRecordings);
    //: Button in the empty meeting list
    m_emptyImport = new QPushButton(symbolIcon(QStringLiteral("square.and.arrow.down")), tr("Import a file…"), m_emptyState);
    m_emptyImport->setFlat(true);
    m_emptyImport->setFont(styledFont(TextStyle::caption));
    m_emptyImport->setCursor(Qt::PointingHandCursor);
    empty->addWidget(m_emptyImport, 0, Qt::AlignLeft);
    connect(m_emptyImport, &QPushButton::clicked, this,
            [this] { startDetached(presentImporter(m_importer, m_store, window())); });
    return m_emptyState;
}

QWidget* RecordingsListView::makeLockBanner()
{
    m_lockBanner = new QWidget(this);
    auto* banner = new QHBoxLayout(m_lockBanner);
    banner->setContentsMargins(12, 4, 12, 4);
    banner->setSpacing(6);
    banner->addWidget(symbolLabel(QStringLiteral("lock.fill"), 12, m_lockBanner));
    //: Banner above the meeting list while a capture runs
    auto* lockText = plainLabel(tr("Locked to the current meeting while recording"), TextStyle::caption2, m_lockBanner);
    setTextColor(lockText, emphasisColor(this, TextEmphasis::secondary));
    lockText->setWordWrap(true);
    banner->addWidget(lockText, 1);
    return m_lockBanner;
}

QListView* RecordingsListView::makeList(TranscriptionManager& transcription, NotesManager& notes)
{
    m_model = new RecordingListModel(m_store, m_capture, transcription, notes, this);
    // The delegate reads the same model it paints, so it is built after the model and before the
    // list it is installed on.
    m_delegate = new RecordingRowDelegate(*m_model, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    // Rows are as tall as their preview needs at the list's width; a large
    // library is measured in batches, so its first rows show at once.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    // Layout is measured 200 rows per batch in the batched mode set above.
    m_list->setBatchSize(200);
    m_list->setPalette(withSelectionTint(m_list->palette()));
    // The filter on the viewport lets eventFilter pass the viewport's width to the delegate on
    // each resize.
    m_list->viewport()->installEventFilter(this);
    return m_list;
}

void RecordingsListView::makeAnimations()
{
    m_animation = new QTimer(this);
    // At 50 ms per tick, only the rows the model reports as animated repaint. refreshAnimation
    // starts the timer when there are such rows and stops it when there are none.
    m_animation->setInterval(50);
    connect(m_animation, &QTimer::timeout, this, [this] {
        for (int row : m_model->animatedRows())
            m_list->update(m_model->index(row));
    });

    m_lockFade = new QVariantAnimation(this);
    m_lockFade->setDuration(180);
    m_lockFade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_lockFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        // Progress runs between 0 and 1 over 180 ms. The delegate gets the live id and the
        // progress on each frame, and the whole viewport repaints because every locked row dims
        // together.
        m_fadeProgress = progress.toDouble();
        m_delegate->setLockFade(m_fadeLiveId, m_fadeProgress);
        m_list->viewport()->update();
    });
}

void RecordingsListView::connectSources()
{
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RecordingsListView::onSelectionChanged);
    connect(m_list, &QWidget::customContextMenuRequested, this, &RecordingsListView::showContextMenu);
    connect(m_model, &QAbstractItemModel::modelReset, this, &RecordingsListView::refreshRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &RecordingsListView::refreshRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &RecordingsListView::refreshRows);
    // A data change may alter a row's height and also whether any row still animates, so both are
    // checked.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        refreshHeights(first.row(), last.row());
        refreshAnimation();
    });
    // All three capture signals lead to refreshLock, which reads the live id again instead of
    // using the signal's arguments.
    connect(&m_capture, &CaptureManager::isRecordingChanged, this, &RecordingsListView::refreshLock);
    connect(&m_capture, &CaptureManager::currentRecordingChanged, this, &RecordingsListView::refreshLock);
    connect(&m_capture, &CaptureManager::busyChanged, this, &RecordingsListView::refreshLock);
    connect(&m_importer, &ImportManager::statusChanged, this, &RecordingsListView::refreshImportButton);
}

std::optional<QUuid> RecordingsListView::liveRecordingId() const
{
    return m_model->liveRecordingId();
}

bool RecordingsListView::isLocked(const QUuid& id) const
{
    const std::optional<QUuid> live = liveRecordingId();
    // With no live meeting nothing is locked, and the live meeting itself is never locked.
    return live && *live != id;
}

bool RecordingsListView::canDelete(const QUuid& id) const
{
    // Deleting the meeting under a running capture (or its stop) would pull its
    // folder away from the writer; the capture's stop would then save it again.
    return !m_capture.isCapturing(id);
}

void RecordingsListView::refreshRows()
{
    // The empty state shows only when the model has no rows.
    m_emptyState->setVisible(m_model->rowCount() == 0);
    // Inserts and removals move rows, so the lock state and the selected row are applied again.
    refreshLock();
    refreshAnimation();
}

bool RecordingsListView::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport narrows when the scroll bar appears; rows are measured at its width.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        m_delegate->setRowWidth(m_list->viewport()->width());
    // The base result is returned, so the resize still reaches the viewport.
    return QWidget::eventFilter(watched, event);
}

void RecordingsListView::refreshHeights(int first, int last)
{
    // Laying out every row again is needed only when one of them changed its
    // height (a preview came or went); otherwise just the changed rows repaint.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        const QRect shown = m_list->visualRect(index);
        // An invalid rect means the row is not laid out yet and is skipped. One sizeHintChanged
        // lays out every row again, so the loop stops at the first mismatch. For rows 3 to 5 where
        // row 4 grew, row 4 is signalled and row 5 is never checked.
        if (shown.isValid() && m_delegate->sizeHint(QStyleOptionViewItem(), index).height() != shown.height()) {
            emit m_delegate->sizeHintChanged(index);
            return;
        }
    }
}

void RecordingsListView::refreshAnimation()
{
    // The timer runs only while some row animates.
    if (m_model->animatedRows().isEmpty())
        m_animation->stop();
    else if (!m_animation->isActive())
        m_animation->start();
}

void RecordingsListView::refreshLock()
{
    const std::optional<QUuid> live = liveRecordingId();
    m_lockBanner->setVisible(live.has_value());
    fadeLock(live);
    // A confirmation that is open for a meeting which has just become the captured one is
    // rejected. Its finished handler then clears the pending delete.
    if (QMessageBox* confirmation = m_deleteConfirmation.data(); confirmation && m_pendingDelete && !canDelete(m_pendingDelete->id))
        confirmation->reject();
    // The stored selection is applied again, so the marked row follows the model after rows move.
    showSelection(m_selected);
}

void RecordingsListView::fadeLock(const std::optional<QUuid>& live)
{
    // A new live id is taken at once. When the capture ends, live is empty and m_fadeLiveId is
    // kept, so the rows its lock held brighten back over the fade.
    if (live && live != m_fadeLiveId) {
        m_fadeLiveId = live;
        m_delegate->setLockFade(m_fadeLiveId, m_fadeProgress);
    }
    const double target = live ? 1.0 : 0.0;
    // Repeated refreshLock calls with the same lock state do not restart the fade.
    if (target == m_fadeTarget)
        return;
    m_fadeTarget = target;
    m_lockFade->stop();
    // The fade starts from the current progress, so a lock that ends mid-fade at 0.4 runs from 0.4
    // back to 0 without a jump.
    m_lockFade->setStartValue(m_fadeProgress);
    m_lockFade->setEndValue(target);
    m_lockFade->start();
}

void RecordingsListView::refreshImportButton()
{
    // The empty-state import button is disabled while the importer reports itself busy.
    m_emptyImport->setEnabled(!m_importer.status().isBusy());
}

void RecordingsListView::showSelection(const std::optional<QUuid>& selected)
{
    m_selected = selected;
    // While this flag is set, onSelectionChanged ignores the selection model's signals, so showing
    // a selection is never read back as a user pick.
    m_syncingSelection = true;
    // An id that is empty or not in the model gives no row, and the selection is cleared.
    const std::optional<int> row = selected ? m_model->row(*selected) : std::nullopt;
    QItemSelectionModel* selection = m_list->selectionModel();
    if (row) {
        const QModelIndex index = m_model->index(*row);
        // NoUpdate moves the current index without touching the selection, and the next line
        // replaces the selection with this single row.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        selection->select(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        selection->clearSelection();
    }
    m_syncingSelection = false;
}

void RecordingsListView::onSelectionChanged()
{
    // Changes made by the model while it is changing are not user picks either.
    if (m_syncingSelection || m_model->isChanging())
        return;
    const QModelIndexList chosen = m_list->selectionModel()->selectedIndexes();
    // The list allows single selection only, so the first selected index is the only one.
    pick(chosen.isEmpty() ? std::nullopt : std::optional<QUuid>(chosen.first().data(RecordingListModel::IdRole).toUuid()));
}

void RecordingsListView::pick(const std::optional<QUuid>& picked)
{
    const std::optional<QUuid> live = liveRecordingId();
    // With live meeting A, picking B gives A. With no capture, the pick passes through unchanged.
    const std::optional<QUuid> next = !live || picked == live ? picked : live;
    // The signal is emitted only on a change, but showSelection always runs, so a refused pick
    // still snaps the list back to the live row.
    if (next != m_selected)
        emit selectedChanged(next);
    showSelection(next);
}

void RecordingsListView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    const QUuid id = index.data(RecordingListModel::IdRole).toUuid();
    // Locked rows and the meeting being captured get no menu.
    if (isLocked(id) || !canDelete(id))
        return;
    QMenu menu(this);
    //: Context menu item of a meeting in the list
    menu.addAction(symbolIcon(QStringLiteral("trash")), tr("Delete"), this, [this, id] { requestDelete(id); });
    // The menu runs modally. The request's position is in viewport coordinates, so it is mapped
    // from the viewport.
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

void RecordingsListView::keyPressEvent(QKeyEvent* event)
{
    // The platform's Delete key sequence deletes the selected meeting. All other keys go to the
    // base class.
    if (event->matches(QKeySequence::Delete)) {
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingsListView::deleteSelected()
{
    if (m_selected)
        requestDelete(*m_selected);
}

void RecordingsListView::requestDelete(const QUuid& id)
{
    const std::optional<Recording> meeting = m_store.recording(id);
    // An unknown id, a meeting being captured or an already open confirmation ends the request, so
    // at most one dialog exists.
    if (!meeting || !canDelete(id) || m_deleteConfirmation)
        return;
    // The pending meeting lets refreshLock check it while the dialog is open and is exposed
    // through pendingDelete().
    m_pendingDelete = meeting;
    m_deleteConfirmation = openDeleteConfirmation(this, meeting->title, [this, id] {
        // This is checked again on accept, because a capture may have started on this meeting
        // while the dialog was open.
        if (!canDelete(id))
            return;
        // The selection is cleared and announced before the store deletes the meeting.
        if (m_selected == id) {
            m_selected.reset();
            emit selectedChanged(std::nullopt);
        }
        m_store.deleteRecording(id);
    });
    // finished fires on both accept and reject, and clearing both fields lets the next request
    // open a dialog.
    connect(m_deleteConfirmation.data(), &QMessageBox::finished, this, [this] {
        m_pendingDelete.reset();
        m_deleteConfirmation = nullptr;
    });
}

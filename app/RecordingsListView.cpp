/*
 * Shows the store's meetings as a list of selectable rows, with an import button when the list is
 * empty and a banner while a capture runs. rebuildRows follows the store's recordingsChanged
 * signal. It updates the rows in place when the ids and their order are unchanged, and rebuilds
 * every entry otherwise. Each entry keeps its meeting's id under idRole, which item, row and the
 * context menu look up. refreshLock follows the capture's signals: while a meeting is live, every
 * other entry is made unselectable and dimmed, and pick steers any choice back to the live
 * meeting. m_syncingSelection marks the selection changes the view makes itself, so
 * onCurrentItemChanged does not treat them as picks by the user.
 */
#include "app/RecordingsListView.h"

#include "app/RecordingRow.h"
#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "capture/views/ImportPanel.h"
#include "library/RecordingStore.h"
#include "views/common/DeleteConfirmation.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Each list entry stores its meeting's id under this role, and entries are found by that id, not
// by their position.
constexpr int idRole = Qt::UserRole;

// An entry with no stored id gives a null QUuid, which matches no meeting.
QUuid itemId(const QListWidgetItem* item)
{
    return item->data(idRole).toUuid();
}
}

RecordingsListView::RecordingsListView(RecordingStore& store, ImportManager& importer, CaptureManager& capture,
                                       TranscriptionManager& transcription, NotesManager& notes, QWidget* parent)
    : QWidget(parent), m_store(store), m_importer(importer), m_capture(capture), m_transcription(transcription), m_notes(notes)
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
    layout->addWidget(title);

    // Shown only while the store has no meetings; rebuildRows sets its visibility after every
    // change.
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
    // The import task is handed to startDetached with the window as its owner. refreshImportButton
    // disables this button while the importer reports busy, so a second import cannot be started
    // from here.
    connect(m_emptyImport, &QPushButton::clicked, this,
            [this] { startDetached(presentImporter(m_importer, m_store, window())); });
    layout->addWidget(m_emptyState);

    // Visible only while a meeting is live; refreshLock sets it.
    m_lockBanner = new QWidget(this);
    auto* banner = new QHBoxLayout(m_lockBanner);
    banner->setContentsMargins(12, 4, 12, 4);
    banner->setSpacing(6);
    auto* lockIcon = new QLabel(m_lockBanner);
    lockIcon->setPixmap(symbolIcon(QStringLiteral("lock.fill")).pixmap(12, 12));
    banner->addWidget(lockIcon);
    //: Banner above the meeting list while a capture runs
    auto* lockText = plainLabel(tr("Locked to the current meeting while recording"), TextStyle::caption2, m_lockBanner);
    setTextColor(lockText, emphasisColor(this, TextEmphasis::secondary));
    lockText->setWordWrap(true);
    banner->addWidget(lockText, 1);
    layout->addWidget(m_lockBanner);

    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A light tint of the accent marks the selected row, so the row's own
    // colours (the red live line, the grey facts) stay readable on it.
    QPalette palette = m_list->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor accent = palette.color(QPalette::Highlight);
    // Moves each channel 22% of the way from the base colour to the accent, in integer arithmetic.
    // Example: base 255 and accent 0 give 255 + (0 − 255) × 22 / 100 = 255 − 56 = 199.
    const auto mix = [](int from, int to) { return from + (to - from) * 22 / 100; };
    palette.setColor(QPalette::Highlight, QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()),
                                                 mix(base.blue(), accent.blue())));
    // Selected text keeps the normal text colour, because the highlight stays close to the base
    // colour.
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    m_list->setPalette(palette);
    layout->addWidget(m_list, 1);

    connect(m_list, &QListWidget::itemSelectionChanged, this, &RecordingsListView::onCurrentItemChanged);
    connect(m_list, &QWidget::customContextMenuRequested, this, &RecordingsListView::showContextMenu);
    // A store change rebuilds or updates the rows. The three capture signals all end in
    // refreshLock, since each can change which meeting is live or whether a pending delete may go
    // on.
    connect(&m_store, &RecordingStore::recordingsChanged, this, &RecordingsListView::rebuildRows);
    connect(&m_capture, &CaptureManager::isRecordingChanged, this, &RecordingsListView::refreshLock);
    connect(&m_capture, &CaptureManager::currentRecordingChanged, this, &RecordingsListView::refreshLock);
    connect(&m_capture, &CaptureManager::busyChanged, this, &RecordingsListView::refreshLock);
    connect(&m_importer, &ImportManager::statusChanged, this, &RecordingsListView::refreshImportButton);
    // Fills the list and applies the lock before the first show. refreshImportButton then sets the
    // empty-state button from the importer's current status.
    rebuildRows();
    refreshImportButton();
}

std::optional<QUuid> RecordingsListView::liveRecordingId() const
{
    // A meeting counts as live only while a capture runs and has a current recording; a capture
    // with no current recording locks nothing.
    if (m_capture.isRecording() && m_capture.currentRecording())
        return m_capture.currentRecording()->id;
    return std::nullopt;
}

bool RecordingsListView::isLocked(const QUuid& id) const
{
    const std::optional<QUuid> live = liveRecordingId();
    // True for every meeting except the live one. With no live meeting, nothing is locked.
    return live && *live != id;
}

bool RecordingsListView::canDelete(const QUuid& id) const
{
    // Deleting the meeting under a running capture (or its stop) would pull its
    // folder away from the writer; the capture's stop would then save it again.
    return !m_capture.isCapturing(id);
}

RecordingRow* RecordingsListView::row(const QUuid& id) const
{
    // Returns null when the meeting is not listed; otherwise returns the row widget set on its
    // entry.
    QListWidgetItem* found = item(id);
    return found ? static_cast<RecordingRow*>(m_list->itemWidget(found)) : nullptr;
}

QListWidgetItem* RecordingsListView::item(const QUuid& id) const
{
    // A linear search over the entries by stored id; the first match wins.
    for (int index = 0; index < m_list->count(); ++index) {
        if (itemId(m_list->item(index)) == id)
            return m_list->item(index);
    }
    return nullptr;
}

void RecordingsListView::rebuildRows()
{
    const QList<Recording>& recordings = m_store.recordings();
    // "Same meetings" means the same count and the same ids at the same positions. A reordering,
    // or a single meeting added or removed, forces a full rebuild.
    bool sameMeetings = m_list->count() == recordings.size();
    for (int index = 0; sameMeetings && index < recordings.size(); ++index)
        sameMeetings = itemId(m_list->item(index)) == recordings[index].id;

    // Set around both branches, so selection signals the list emits while entries change or
    // disappear are not taken as picks.
    m_syncingSelection = true;
    if (sameMeetings) {
        // A save of a listed meeting: update the rows in place, so a running
        // status line keeps its clock.
        for (int index = 0; index < recordings.size(); ++index) {
            QListWidgetItem* entry = m_list->item(index);
            static_cast<RecordingRow*>(m_list->itemWidget(entry))->setRecording(recordings[index]);
        }
    } else {
        // The view deletes the old rows only later; until then they must not
        // reach their list entries, which go now.
        for (int index = 0; index < m_list->count(); ++index)
            m_list->itemWidget(m_list->item(index))->disconnect(this);
        // Clearing also drops the list's selection. refreshLock ends with
        // showSelection(m_selected), which selects the remembered meeting again if it is still
        // listed.
        m_list->clear();
        for (const Recording& recording : recordings) {
            auto* widget = new RecordingRow(recording, m_capture, m_transcription, m_notes);
            auto* entry = new QListWidgetItem(m_list);
            entry->setData(idRole, recording.id);
            m_list->setItemWidget(entry, widget);
            // Sized only after the widget is set, because fitRow reads the row widget from the
            // entry.
            fitRow(entry);
            // The lambda captures the entry pointer. The disconnect before the next clear keeps
            // this lambda from reaching an entry that has been removed.
            connect(widget, &RecordingRow::contentChanged, this, [this, entry] { fitRow(entry); });
        }
    }
    m_syncingSelection = false;
    m_emptyState->setVisible(recordings.isEmpty());
    // Reapplies the lock flags, the dimming and the selection to the new or updated rows.
    refreshLock();
}

void RecordingsListView::fitRow(QListWidgetItem* entry) const
{
    // As tall as the row needs at the list's width, so a wrapped preview
    // leaves no gaps between the lines.
    const QWidget* row = m_list->itemWidget(entry);
    // Uses the viewport's width rather than the list's, so the space the vertical scroll bar takes
    // is left out.
    const int width = m_list->viewport()->width();
    entry->setSizeHint(QSize(row->sizeHint().width(),
                             row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()));
}

void RecordingsListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can change how a preview wraps, so every entry is refitted at the new viewport
    // width.
    for (int index = 0; index < m_list->count(); ++index)
        fitRow(m_list->item(index));
}

void RecordingsListView::refreshLock()
{
    const std::optional<QUuid> live = liveRecordingId();
    m_lockBanner->setVisible(live.has_value());
    for (int index = 0; index < m_list->count(); ++index) {
        QListWidgetItem* entry = m_list->item(index);
        const bool locked = isLocked(itemId(entry));
        // A locked entry keeps only ItemIsEnabled and so cannot be selected; an unlocked entry
        // gets both flags back.
        entry->setFlags(locked ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (QWidget* widget = m_list->itemWidget(entry)) {
            if (locked) {
                // A new effect is made on each call. setGraphicsEffect replaces and deletes any
                // earlier effect on the widget, and passing nullptr removes it.
                auto* dim = new QGraphicsOpacityEffect(widget);
                dim->setOpacity(0.45);
                widget->setGraphicsEffect(dim);
            } else {
                widget->setGraphicsEffect(nullptr);
            }
        }
    }
    // An open confirmation whose meeting the capture now uses is rejected, so its accept callback
    // never runs; that callback also checks canDelete again.
    if (QMessageBox* confirmation = m_deleteConfirmation.data(); confirmation && m_pendingDelete && !canDelete(m_pendingDelete->id))
        confirmation->reject();
    // Reapplies the remembered selection, because the flag changes and rebuilds above can drop it.
    showSelection(m_selected);
}

void RecordingsListView::refreshImportButton()
{
    m_emptyImport->setEnabled(!m_importer.status().isBusy());
}

void RecordingsListView::showSelection(const std::optional<QUuid>& selected)
{
    m_selected = selected;
    // NoUpdate moves the current item without touching the selection, and then exactly one index
    // is selected. With no id, or an id that is not listed, nothing is selected, but m_selected
    // still keeps the id.
    m_syncingSelection = true;
    QListWidgetItem* entry = selected ? item(*selected) : nullptr;
    m_list->clearSelection();
    if (entry) {
        m_list->setCurrentItem(entry, QItemSelectionModel::NoUpdate);
        m_list->selectionModel()->select(m_list->indexFromItem(entry), QItemSelectionModel::Select);
        m_list->scrollToItem(entry);
    }
    m_syncingSelection = false;
}

void RecordingsListView::onCurrentItemChanged()
{
    // Ignores selection changes the view made itself.
    if (m_syncingSelection)
        return;
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    // An empty selection counts as picking no meeting.
    pick(chosen.isEmpty() ? std::nullopt : std::optional<QUuid>(itemId(chosen.first())));
}

void RecordingsListView::pick(const std::optional<QUuid>& picked)
{
    const std::optional<QUuid> live = liveRecordingId();
    // With no live meeting, the pick stands. During a capture, any other pick, including none, is
    // replaced by the live id. Example: live meeting A and a cleared selection give next = A, and
    // showSelection highlights A again.
    const std::optional<QUuid> next = !live || picked == live ? picked : live;
    // Listeners hear only real changes, but the list is re-synced in every case.
    if (next != m_selected)
        emit selectedChanged(next);
    showSelection(next);
}

void RecordingsListView::showContextMenu(const QPoint& position)
{
    QListWidgetItem* entry = m_list->itemAt(position);
    if (!entry)
        return;
    const QUuid id = itemId(entry);
    // No menu is shown for a locked meeting or for one the capture is using.
    if (isLocked(id) || !canDelete(id))
        return;
    QMenu menu(this);
    //: Context menu item of a meeting in the list
    menu.addAction(symbolIcon(QStringLiteral("trash")), tr("Delete"), this, [this, id] { requestDelete(id); });
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

void RecordingsListView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Delete)) {
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingsListView::deleteSelected()
{
    // Does nothing while no meeting is selected.
    if (m_selected)
        requestDelete(*m_selected);
}

void RecordingsListView::requestDelete(const QUuid& id)
{
    const std::optional<Recording> meeting = m_store.recording(id);
    // Refuses unknown ids, meetings the capture is using, and any second request while a
    // confirmation is open, so at most one confirmation exists at a time.
    if (!meeting || !canDelete(id) || m_deleteConfirmation)
        return;
    // Kept so refreshLock can tell which meeting the open confirmation is about.
    m_pendingDelete = meeting;
    m_deleteConfirmation = openDeleteConfirmation(this, meeting->title, [this, id] {
        // Checked again on accept, since a capture may have started while the dialog was open.
        if (!canDelete(id))
            return;
        // Listeners are told the selection is gone before the meeting is deleted.
        if (m_selected == id) {
            m_selected.reset();
            emit selectedChanged(std::nullopt);
        }
        m_store.deleteRecording(id);
    });
    // finished fires on both accept and reject, so either way the slot is freed for the next
    // request.
    connect(m_deleteConfirmation.data(), &QMessageBox::finished, this, [this] {
        m_pendingDelete.reset();
        m_deleteConfirmation = nullptr;
    });
}

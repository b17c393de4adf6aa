/*
 * Mirrors the store's meetings as a flat list of ids and answers each view query by reading the
 * meeting from the store by row. Store signals drive row insertions, removals and resets. The
 * capture, transcription and notes managers' signals recompute the live id and the busy ids, then
 * report only the rows whose status or lock changed. The store changes before it signals, so
 * m_inserting and m_removing shift row lookups: mid-change, rows still map to the list the views
 * last saw. m_liveId must be current before busyIds() runs, because the busy list starts with it.
 */
#include "views/recordings/RecordingListModel.h"

#include "capture/CaptureManager.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "transcription/TranscriptionManager.h"

#include <algorithm>
#include <utility>

RecordingListModel::RecordingListModel(const RecordingStore& store, const CaptureManager& capture,
                                       const TranscriptionManager& transcription, const NotesManager& notes,
                                       QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_capture(capture), m_transcription(transcription), m_notes(notes)
{
    connect(&store, &RecordingStore::saved, this, &RecordingListModel::onSaved);
    connect(&store, &RecordingStore::removed, this, &RecordingListModel::onRemoved);
    connect(&store, &RecordingStore::reset, this, &RecordingListModel::onReset);
    // Every manager change goes through one handler, which works out which rows it touched.
    connect(&capture, &CaptureManager::isRecordingChanged, this, &RecordingListModel::onManagersChanged);
    connect(&capture, &CaptureManager::currentRecordingChanged, this, &RecordingListModel::onManagersChanged);
    connect(&transcription, &TranscriptionManager::statusChanged, this, &RecordingListModel::onManagersChanged);
    connect(&notes, &NotesManager::statusChanged, this, &RecordingListModel::onManagersChanged);
    m_ids.reserve(store.recordings().size());
    for (const Recording& recording : store.recordings())
        m_ids.append(recording.id);
    // The live id is set before busyIds(), which reads it.
    m_liveId = liveRecordingId();
    m_busyIds = busyIds();
}

int RecordingListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const
{
    // Indexes from another model, or with a parent, get no data.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole: return recording(index.row()).title;
    case IdRole: return m_ids[index.row()];
    case StatusRole: return int(status(index.row()));
    case LockedRole: return isLocked(index.row());
    default: return {};
    }
}

Qt::ItemFlags RecordingListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A locked row is still enabled but cannot be selected.
    return isLocked(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RecordingListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(StatusRole, "status");
    names.insert(LockedRole, "locked");
    return names;
}

const Recording& RecordingListModel::recording(int row) const
{
    // The store has changed before it tells, so between the begin and end of a
    // row insertion or removal the rows still show the list as it was.
    qsizetype storeRow = row;
    // Example: a new meeting is already first in the store but not yet in m_ids, so old row 0
    // reads store row 1. Removing X from ids [a, X, b] while the store holds [a, b]: row 2 counts
    // the one X before it and reads store row 1.
    if (m_inserting)
        storeRow += 1;
    else if (m_removing)
        storeRow -= std::count(m_ids.cbegin(), m_ids.cbegin() + row, *m_removing);
    return m_store.recordings()[storeRow];
}

RecordingRow::Status RecordingListModel::status(int row) const
{
    const QUuid& id = m_ids[row];
    // Precedence is live, then transcription (model download or transcribing), then note
    // generation, then the facts line.
    if (m_liveId == id)
        return RecordingRow::Status::live;
    if (m_transcription.isTranscribing(id))
        return m_transcription.status().kind == TranscriptionManager::Status::Kind::downloadingModel
                   ? RecordingRow::Status::downloadingModel
                   : RecordingRow::Status::transcribing;
    if (m_notes.isGenerating(id))
        return RecordingRow::Status::generating;
    return RecordingRow::Status::facts;
}

bool RecordingListModel::isLocked(int row) const
{
    // With no capture running no row is locked; during one, every row except the live meeting's
    // is.
    return m_liveId && *m_liveId != m_ids[row];
}

std::optional<int> RecordingListModel::row(const QUuid& id) const
{
    // indexOf gives the first match, so when an id sits on several rows only the first is found.
    const qsizetype found = m_ids.indexOf(id);
    return found < 0 ? std::nullopt : std::optional<int>(int(found));
}

std::optional<QUuid> RecordingListModel::liveRecordingId() const
{
    // A capture running without a current meeting yields no live id.
    if (m_capture.isRecording() && m_capture.currentRecording())
        return m_capture.currentRecording()->id;
    return std::nullopt;
}

QList<int> RecordingListModel::animatedRows() const
{
    QList<int> rows;
    for (const QUuid& id : m_busyIds) {
        // Busy ids that have no row in the list are skipped.
        if (const std::optional<int> found = row(id))
            rows.append(*found);
    }
    return rows;
}

void RecordingListModel::onSaved(const QUuid& id)
{
    // A meeting already listed only changes its data, on its first row, for every role.
    if (const std::optional<int> found = row(id)) {
        const QModelIndex changed = index(*found);
        emit dataChanged(changed, changed);
        return;
    }
    // New meetings go in at row 0. The flag is cleared before endInsertRows, so handlers of
    // rowsInserted read store rows directly.
    m_inserting = true;
    beginInsertRows({}, 0, 0);
    m_ids.prepend(id);
    m_inserting = false;
    endInsertRows();
}

void RecordingListModel::onRemoved(const QUuid& id)
{
    // Runs of rows with that id go together, from the back so indexes stay put.
    m_removing = id;
    // Example: for ids [a, X, X, b, X], row 4 goes first, then rows 1 to 2. After each run, last
    // jumps to first, so the loop carries on just before it.
    for (qsizetype last = m_ids.size() - 1; last >= 0; --last) {
        if (m_ids[last] != id)
            continue;
        qsizetype first = last;
        while (first > 0 && m_ids[first - 1] == id)
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_ids.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    m_removing.reset();
}

void RecordingListModel::onReset()
{
    // The flag lets isChanging report the reset while views react to it.
    m_resetting = true;
    beginResetModel();
    m_ids.clear();
    m_ids.reserve(m_store.recordings().size());
    for (const Recording& recording : m_store.recordings())
        m_ids.append(recording.id);
    endResetModel();
    m_resetting = false;
}

void RecordingListModel::onManagersChanged()
{
    const std::optional<QUuid> live = liveRecordingId();
    const bool lockChanged = live != m_liveId;
    m_liveId = live;
    // Old and new busy ids are both reported, so a row that stops working loses its spinner and
    // one that starts gets it.
    QList<QUuid> touched = std::exchange(m_busyIds, busyIds());
    touched += m_busyIds;
    // An empty list has nothing to report. Otherwise the range emit already covers the busy rows,
    // so the method returns.
    if (lockChanged && !m_ids.isEmpty()) {
        // Every row's lock changes with the live meeting.
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {StatusRole, LockedRole});
        return;
    }
    rowsChanged(touched);
}

void RecordingListModel::rowsChanged(const QList<QUuid>& ids)
{
    // An id listed twice, such as a live meeting also being transcribed, emits twice.
    for (const QUuid& id : ids) {
        if (const std::optional<int> found = row(id))
            emit dataChanged(index(*found), index(*found), {StatusRole});
    }
}

QList<QUuid> RecordingListModel::busyIds() const
{
    QList<QUuid> ids;
    if (m_liveId)
        ids.append(*m_liveId);
    // Only a working transcription and notes being generated count; either id may repeat the live
    // id.
    if (m_transcription.status().isWorking())
        ids.append(m_transcription.status().recordingId);
    if (m_notes.status().kind == NotesManager::Status::Kind::generating)
        ids.append(m_notes.status().recordingId);
    return ids;
}

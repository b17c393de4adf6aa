#pragma once

#include "views/recordings/RecordingRow.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

class CaptureManager;
class NotesManager;
class RecordingStore;
class TranscriptionManager;

// The meetings of the store as list rows, in the store's order, with what the
// managers are doing to each (`StatusRole`) and whether the capture lock keeps
// it from being picked (`LockedRole`, no ItemIsSelectable). It keeps only the
// ids; the meetings themselves are read from the store. Each store or manager
// change reports just the rows it touches. Main thread; borrows the store and
// managers, which outlive it.
class RecordingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole, StatusRole, LockedRole };

    RecordingListModel(const RecordingStore& store, const CaptureManager& capture,
                       const TranscriptionManager& transcription, const NotesManager& notes, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Recording& recording(int row) const;
    const QUuid& id(int row) const { return m_ids[row]; }
    RecordingRow::Status status(int row) const;
    bool isLocked(int row) const;
    // The first row of that meeting.
    std::optional<int> row(const QUuid& id) const;

    // The meeting being captured while a capture runs.
    std::optional<QUuid> liveRecordingId() const;
    // True while rows go in or out or the whole list is replaced; a selection
    // that moves then moves because of the change, not the user.
    bool isChanging() const { return m_inserting || m_removing || m_resetting; }
    // The rows whose second line moves on its own (the live row, the working ones).
    QList<int> animatedRows() const;

private:
    void onSaved(const QUuid& id);
    void onRemoved(const QUuid& id);
    void onReset();
    void onManagersChanged();
    void rowsChanged(const QList<QUuid>& ids);
    QList<QUuid> busyIds() const;

    const RecordingStore& m_store;
    const CaptureManager& m_capture;
    const TranscriptionManager& m_transcription;
    const NotesManager& m_notes;
    QList<QUuid> m_ids;
    // Set while rows go in or out, when the store already holds the new list.
    bool m_inserting = false;
    std::optional<QUuid> m_removing;
    bool m_resetting = false;
    std::optional<QUuid> m_liveId;
    QList<QUuid> m_busyIds;
};

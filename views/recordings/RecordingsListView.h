#pragma once

#include "library/Recording.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CaptureManager;
class ImportManager;
class NotesManager;
class QListView;
class QMessageBox;
class QPushButton;
class QTimer;
class QVariantAnimation;
class RecordingListModel;
class RecordingRowDelegate;
class RecordingStore;
class TranscriptionManager;

// The sidebar: every meeting of the library as a painted row of a list view
// over the store, newest first. While a capture runs the list is locked to the
// meeting being captured. The selection belongs to the main window; the list
// shows it and asks to change it. Main thread; borrows the store and managers.
class RecordingsListView : public QWidget {
    Q_OBJECT
public:
    RecordingsListView(RecordingStore& store, ImportManager& importer, CaptureManager& capture,
                       TranscriptionManager& transcription, NotesManager& notes, QWidget* parent = nullptr);

    // The main window's selection, shown as the marked row.
    void showSelection(const std::optional<QUuid>& selected);

    // The meeting being captured while a capture runs.
    std::optional<QUuid> liveRecordingId() const;
    bool isLocked(const QUuid& id) const;
    // Whether the meeting may be deleted now: never the one being captured.
    bool canDelete(const QUuid& id) const;

    // Asks to delete the selected meeting (the Delete key).
    void deleteSelected();
    // Opens the delete confirmation for that meeting (the row's "Delete").
    void requestDelete(const QUuid& id);

    // What the user picks in the list goes through the lock: while a capture
    // runs, any pick other than the live meeting puts the selection back on it.
    void pick(const std::optional<QUuid>& picked);

    QListView* list() const { return m_list; }
    RecordingListModel* model() const { return m_model; }
    RecordingRowDelegate* delegate() const { return m_delegate; }
    const std::optional<Recording>& pendingDelete() const { return m_pendingDelete; }

signals:
    // The selection the main window should hold now.
    void selectedChanged(const std::optional<QUuid>& selected);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeEmptyState();
    QWidget* makeLockBanner();
    QListView* makeList(TranscriptionManager& transcription, NotesManager& notes);
    void makeAnimations();
    void connectSources();
    void refreshRows();
    void refreshLock();
    void fadeLock(const std::optional<QUuid>& live);
    void refreshImportButton();
    void refreshHeights(int first, int last);
    void refreshAnimation();
    void onSelectionChanged();
    void showContextMenu(const QPoint& position);

    RecordingStore& m_store;
    ImportManager& m_importer;
    CaptureManager& m_capture;
    std::optional<QUuid> m_selected;
    std::optional<Recording> m_pendingDelete;
    QPointer<QMessageBox> m_deleteConfirmation;
    bool m_syncingSelection = false;

    QWidget* m_emptyState = nullptr;
    QPushButton* m_emptyImport = nullptr;
    QWidget* m_lockBanner = nullptr;
    QListView* m_list = nullptr;
    RecordingListModel* m_model = nullptr;
    RecordingRowDelegate* m_delegate = nullptr;
    // Moves the pulse, the running time and the spinners of the rows that have them.
    QTimer* m_animation = nullptr;
    // Dims the rows the lock holds, and brightens them again, over 0.18 s.
    QVariantAnimation* m_lockFade = nullptr;
    std::optional<QUuid> m_fadeLiveId;  // the last live meeting, kept while the rows brighten
    double m_fadeProgress = 0;
    double m_fadeTarget = 0;
};

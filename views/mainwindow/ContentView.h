#pragma once

#include "views/common/AppManagers.h"

#include <QMainWindow>
#include <QPointer>
#include <QUuid>

#include <optional>

class DropOverlay;
class EmptyDetailView;
class ImportButton;
class QDialog;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class RecordButton;
class RecordingDetailView;
class RecordingsListView;

// The main window: the meeting list beside the selected meeting, the Import and
// Record buttons, the capture and import alerts, the drop target for media
// files and the meeting-detection prompt. It owns the selection.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    explicit ContentView(const AppManagers& managers, QWidget* parent = nullptr);

    const std::optional<QUuid>& selected() const { return m_selected; }
    void setSelected(const std::optional<QUuid>& selected);
    bool isDropTarget() const { return m_isDropTarget; }

    RecordingsListView* recordingsList() const { return m_list; }
    // The detail view when a meeting is shown, else nothing (the placeholder shows).
    RecordingDetailView* detailView() const;
    ImportButton* importButton() const { return m_importButton; }
    RecordButton* recordButton() const { return m_recordButton; }
    QMessageBox* captureAlert() const;
    QMessageBox* importAlert() const;
    QMessageBox* storeFailureAlert() const;
    QDialog* detectionSheet() const;

signals:
    // The window's content was shown (the launch steps run on it).
    void appeared();
    // The user chose to stop the running recording and quit.
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    // While recording, closing asks first (Ctrl+Q closes every window).
    void closeEvent(QCloseEvent* event) override;
    // Ctrl+R that reaches the window as a plain key still records or stops.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QSplitter* makeSplit();
    void makeToolbar();
    void connectSelectionWatchers();
    void connectAlerts();
    void refreshDetail();
    void setDropTarget(bool isDropTarget);
    void syncCaptureAlert();
    void clearCaptureError();
    void syncImportAlert();
    void showStoreFailure(const QString& message);
    void syncDetectionSheet();
    void recordDetectedMeeting(bool audioOnly);
    void askToStopAndQuit();

    const AppManagers m_managers;
    std::optional<QUuid> m_selected;
    bool m_isDropTarget = false;
    // The last values the selection watchers saw; only changes move the selection.
    std::optional<QUuid> m_watchedCurrentRecording;
    std::optional<QUuid> m_watchedLastImport;

    RecordingsListView* m_list = nullptr;
    QStackedWidget* m_detailArea = nullptr;
    EmptyDetailView* m_empty = nullptr;
    QPointer<RecordingDetailView> m_detail;
    ImportButton* m_importButton = nullptr;
    RecordButton* m_recordButton = nullptr;
    DropOverlay* m_dropOverlay = nullptr;
    QPointer<QMessageBox> m_captureAlert;
    QPointer<QMessageBox> m_importAlert;
    QPointer<QMessageBox> m_storeFailureAlert;
    QPointer<QDialog> m_detectionSheet;
    QPointer<QMessageBox> m_quitQuestion;
    QUuid m_detectionSheetMeeting;
};

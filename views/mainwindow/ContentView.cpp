#include "views/mainwindow/ContentView.h"

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "detection/MeetingDetector.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "views/common/DetachedTask.h"
#include "views/common/TextStyle.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detection/MeetingDetectionPrompt.h"
#include "views/mainwindow/DropOverlay.h"
#include "views/mainwindow/EmptyDetailView.h"
#include "views/mainwindow/ImportButton.h"
#include "views/mainwindow/RecordButton.h"
#include "views/recordings/RecordingsListView.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// The local files among the dropped items, in drop order; other items are skipped.
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

bool carriesFiles(const QMimeData* data)
{
    return data->hasUrls() && !droppedFiles(data).isEmpty();
}

// Imports the dropped files one after another, each awaited before the next.
QCoro::Task<> importInOrder(ImportManager& importer, RecordingStore& store, QStringList files)
{
    for (const QString& file : files) {
        auto importing = importer.importFile(file, store);
        co_await importing;
    }
}

QCoro::Task<> startDetectedRecording(CaptureManager& capture, RecordingStore& store, AudioSource audioSource,
                                     bool audioOnly, QString title, QStringList participants)
{
    auto starting = capture.start(store, audioOnly, audioSource, std::nullopt,
                                  std::move(title), std::move(participants));
    co_await starting;
}

// A window-modal warning with one OK button; `onClosed` runs however it closes.
QMessageBox* openAlert(QWidget* parent, std::function<void()> onClosed)
{
    auto* alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(QMessageBox::Ok);
    QObject::connect(alert, &QMessageBox::finished, parent, std::move(onClosed));
    alert->open();
    return alert;
}

std::optional<QUuid> currentRecordingId(const CaptureManager& capture)
{
    return capture.currentRecording() ? std::optional<QUuid>(capture.currentRecording()->id) : std::nullopt;
}
}

ContentView::ContentView(const AppManagers& managers, QWidget* parent)
    : QMainWindow(parent),
      m_managers(managers),
      m_watchedCurrentRecording(currentRecordingId(managers.capture)),
      m_watchedLastImport(managers.importer.lastImportedId())
{
    setWindowTitle(QStringLiteral("Mirvel"));
    setMinimumSize(900, 600);
    setAcceptDrops(true);
    setCentralWidget(makeSplit());
    makeToolbar();
    m_dropOverlay = new DropOverlay(this);
    connectSelectionWatchers();
    connectAlerts();
    refreshDetail();
}

QSplitter* ContentView::makeSplit()
{
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_list = new RecordingsListView(m_managers.store, m_managers.importer, m_managers.capture, m_managers.transcription,
                                    m_managers.notes, split);
    m_list->setMinimumWidth(220);
    split->addWidget(m_list);
    m_detailArea = new QStackedWidget(split);
    m_empty = new EmptyDetailView(m_managers.importer, m_managers.store, m_detailArea);
    m_detailArea->addWidget(m_empty);
    split->addWidget(m_detailArea);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 640});
    return split;
}

void ContentView::makeToolbar()
{
    auto* toolbar = addToolBar(QStringLiteral("Main"));
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setVisible(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_importButton = new ImportButton(m_managers.importer, m_managers.store, toolbar);
    toolbar->addWidget(m_importButton);
    m_recordButton = new RecordButton(m_managers.capture, m_managers.store, m_managers.transcription, m_managers.notes,
                                      m_managers.preferences, toolbar);
    toolbar->addWidget(m_recordButton);
}

// Only changes move the selection: the values present when the window opens are not applied.
void ContentView::connectSelectionWatchers()
{
    connect(m_list, &RecordingsListView::selectedChanged, this, &ContentView::setSelected);
    connect(&m_managers.store, &RecordingStore::recordingsChanged, this, &ContentView::refreshDetail);
    connect(&m_managers.capture, &CaptureManager::currentRecordingChanged, this, [this] {
        const std::optional<QUuid> id = currentRecordingId(m_managers.capture);
        if (id == m_watchedCurrentRecording)
            return;
        m_watchedCurrentRecording = id;
        if (id)
            setSelected(id);
    });
    connect(&m_managers.importer, &ImportManager::lastImportedIdChanged, this, [this] {
        const std::optional<QUuid> id = m_managers.importer.lastImportedId();
        if (id == m_watchedLastImport)
            return;
        m_watchedLastImport = id;
        if (id)
            setSelected(id);
    });
}

void ContentView::connectAlerts()
{
    CaptureManager& capture = m_managers.capture;
    RecordingStore& recordings = m_managers.store;
    connect(&capture, &CaptureManager::lastErrorChanged, this, &ContentView::syncCaptureAlert);
    connect(&capture, &CaptureManager::needsScreenRecordingPermissionChanged, this, &ContentView::syncCaptureAlert);
    connect(&m_managers.importer, &ImportManager::statusChanged, this, &ContentView::syncImportAlert);
    connect(&m_managers.detector, &MeetingDetector::pendingChanged, this, &ContentView::syncDetectionSheet);
    connect(&recordings, &RecordingStore::saveFailed, this, [this](const QUuid&, const QString& title, const QString& reason) {
        //: Alert when a meeting's file could not be written; %1 is the meeting's title, %2 the system's reason
        showStoreFailure(tr("Couldn't save “%1”: %2").arg(title, reason));
    });
    connect(&recordings, &RecordingStore::deleteFailed, this, [this](const QUuid&, const QString& title, const QString& reason) {
        //: Alert when a meeting's folder could not be removed; %1 is the meeting's title, %2 the system's reason
        showStoreFailure(tr("Couldn't delete “%1”: %2").arg(title, reason));
    });
}

RecordingDetailView* ContentView::detailView() const { return m_detail.data(); }
QMessageBox* ContentView::captureAlert() const { return m_captureAlert.data(); }
QMessageBox* ContentView::importAlert() const { return m_importAlert.data(); }
QMessageBox* ContentView::storeFailureAlert() const { return m_storeFailureAlert.data(); }
QDialog* ContentView::detectionSheet() const { return m_detectionSheet.data(); }

void ContentView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        syncCaptureAlert();
        syncImportAlert();
        syncDetectionSheet();
        emit appeared();
    }
}

void ContentView::keyPressEvent(QKeyEvent* event)
{
    // Qt matches a window's shortcuts only while it knows the window is
    // active, and no shortcut at all, application-wide ones included, while
    // it knows of no active window. On Wayland it learns which window is
    // active from the compositor, up to a few hundred milliseconds after a
    // sheet over this window closed, while the keys already come here. A modal
    // dialog over the window keeps its keys from getting here, as it keeps the
    // shortcut from matching.
    if (!isActiveWindow() && !event->isAutoRepeat() &&
        QKeySequence(event->keyCombination()) == m_recordButton->shortcut()) {
        m_recordButton->animateClick();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ContentView::setSelected(const std::optional<QUuid>& selected)
{
    m_selected = selected;
    m_list->showSelection(selected);
    refreshDetail();
}

void ContentView::refreshDetail()
{
    const std::optional<Recording> shown = m_selected ? m_managers.store.recording(*m_selected) : std::nullopt;
    if (!shown) {
        if (RecordingDetailView* detail = m_detail.data()) {
            // Deferred: this may run inside the detail view's own delete action.
            detail->deleteLater();
            m_detail = nullptr;
        }
        m_detailArea->setCurrentWidget(m_empty);
        return;
    }
    RecordingDetailView* detail = m_detail.data();
    if (detail) {
        detail->setRecording(*shown);
    } else {
        detail = new RecordingDetailView(*shown, m_managers, m_detailArea);
        m_detailArea->addWidget(detail);
        m_detail = detail;
    }
    m_detailArea->setCurrentWidget(detail);
}

void ContentView::setDropTarget(bool isDropTarget)
{
    m_isDropTarget = isDropTarget;
    m_dropOverlay->setActive(isDropTarget);
}

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!carriesFiles(event->mimeData()))
        return;
    event->acceptProposedAction();
    setDropTarget(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTarget(false);
}

void ContentView::dropEvent(QDropEvent* event)
{
    setDropTarget(false);
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    startDetached(importInOrder(m_managers.importer, m_managers.store, files));
}

void ContentView::syncCaptureAlert()
{
    QMessageBox* alert = m_captureAlert.data();
    const std::optional<QString>& error = m_managers.capture.lastError();
    if (!error) {
        if (alert)
            alert->done(QMessageBox::Ok);
        return;
    }
    if (!alert) {
        // Closing the alert in any way clears the error it shows.
        alert = openAlert(this, [this] {
            m_captureAlert = nullptr;
            clearCaptureError();
        });
        m_captureAlert = alert;
    }
    // No Linux desktop has a settings page that grants screen recording (X11
    // asks nothing, the Wayland portal asks by itself), so the permission case
    // differs only in its title.
    alert->setText(m_managers.capture.needsScreenRecordingPermission()
                       //: Title of the capture alert when screen recording was refused
                       ? tr("Screen Recording permission needed")
                       //: Title of the capture alert for any other capture failure
                       : tr("Recording error"));
    setPlainInformativeText(alert, *error);
}

void ContentView::clearCaptureError()
{
    if (m_managers.capture.lastError())
        m_managers.capture.setLastError(std::nullopt);
    if (m_managers.capture.needsScreenRecordingPermission())
        m_managers.capture.setNeedsScreenRecordingPermission(false);
}

void ContentView::syncImportAlert()
{
    QMessageBox* alert = m_importAlert.data();
    const ImportManager::Status& status = m_managers.importer.status();
    if (status.kind != ImportManager::Status::Kind::failed) {
        if (alert)
            alert->done(QMessageBox::Ok);
        return;
    }
    if (!alert) {
        alert = openAlert(this, [this] {
            m_importAlert = nullptr;
            m_managers.importer.dismissError();
        });
        //: Title of the alert shown when an import failed
        alert->setText(tr("Import failed"));
        m_importAlert = alert;
    }
    setPlainInformativeText(alert, status.message);
}

void ContentView::showStoreFailure(const QString& message)
{
    // One alert at a time: a library that cannot be written fails every save,
    // and the latest failure says all the user needs.
    QMessageBox* alert = m_storeFailureAlert.data();
    if (!alert) {
        alert = openAlert(this, [this] { m_storeFailureAlert = nullptr; });
        m_storeFailureAlert = alert;
    }
    alert->setText(message);
}

void ContentView::syncDetectionSheet()
{
    const std::optional<DetectedMeeting>& pending = m_managers.detector.pending();
    if (m_detectionSheet && (!pending || pending->id != m_detectionSheetMeeting)) {
        QDialog* old = m_detectionSheet;
        m_detectionSheet = nullptr;
        old->disconnect(this);
        old->close();
    }
    if (!pending || m_detectionSheet || !isVisible())
        return;
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // It comes up while the user may be typing anywhere (a file name, a chat
    // question): it neither takes the keyboard nor blocks the window, and its
    // Return key only counts once the user has turned to it.
    sheet->setAttribute(Qt::WA_ShowWithoutActivating);
    //: Window title of the prompt offering to record a detected meeting
    sheet->setWindowTitle(tr("Meeting detected"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MeetingDetectionPrompt(
        *pending, [this](bool audioOnly) { recordDetectedMeeting(audioOnly); },
        [this] { m_managers.detector.setPending(std::nullopt); }, sheet));
    // Closing the sheet in any way other than its buttons answers "not now".
    connect(sheet, &QDialog::finished, this, [this] {
        if (m_managers.detector.pending())
            m_managers.detector.setPending(std::nullopt);
    });
    m_detectionSheet = sheet;
    m_detectionSheetMeeting = pending->id;
    sheet->show();
}

void ContentView::recordDetectedMeeting(bool audioOnly)
{
    const std::optional<DetectedMeeting> meeting = m_managers.detector.pending();
    if (!meeting)
        return;
    m_managers.detector.setPending(std::nullopt);
    startDetached(startDetectedRecording(m_managers.capture, m_managers.store, m_managers.preferences.audioSource(), audioOnly,
                                         meeting->title, meeting->participants));
}

void ContentView::closeEvent(QCloseEvent* event)
{
    if (!m_managers.capture.isRecording() && !m_managers.capture.isBusy()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    askToStopAndQuit();
}

void ContentView::askToStopAndQuit()
{
    if (QMessageBox* open = m_quitQuestion.data()) {
        open->raise();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Question, windowTitle(),
                                     //: Asked when the window is closed or the program quit while recording
                                     tr("A recording is in progress. Stop it and quit?"), QMessageBox::NoButton,
                                     this);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    //: Button that stops the running recording, keeps it and quits
    QPushButton* stopAndQuit = question->addButton(tr("Stop and Quit"), QMessageBox::AcceptRole);
    //: Button that keeps recording
    question->addButton(tr("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(stopAndQuit);
    connect(question, &QMessageBox::finished, this, [this, question, stopAndQuit] {
        if (question->clickedButton() == stopAndQuit)
            emit quitRequested();
    });
    m_quitQuestion = question;
    question->open();
}

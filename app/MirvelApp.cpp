/*
 * Holds the application's managers and makes each one the first time its accessor is called,
 * keeping it for the object's lifetime and wiring memory-pressure signals as managers are made.
 * show() makes the managers in a fixed order and builds the main window over them. The window's
 * appeared signal runs the launch steps: loading the library, starting detection, showing settings
 * alerts, and opening the onboarding only after every alert has closed. Quitting is guarded so it
 * starts once, lets a running capture finish, and then ends the event loop. The destructor deletes
 * the windows while the managers they hold references to still exist.
 */
#include "app/MirvelApp.h"

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "capture/InterruptedRecordings.h"
#include "chat/ChatManager.h"
#include "detection/MeetingDetector.h"
#include "languagemodels/ChatEngineResolver.h"
#include "languagemodels/MLXChatService.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXNotesService.h"
#include "languagemodels/MapReduceProgress.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/MemoryPressureMonitor.h"
#include "platform/ModelHubClient.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLanguageModel.h"
#include "platform/TerminationSignals.h"
#include "transcription/DiarizationService.h"
#include "transcription/LocalWhisperEngine.h"
#include "transcription/TranscriptionManager.h"
#include "transcription/WhisperModelManager.h"
#include "updates/UpdaterManager.h"
#include "views/common/AppManagers.h"
#include "views/common/DetachedTask.h"
#include "views/common/SettingsAlerts.h"
#include "views/mainwindow/ContentView.h"
#include "views/mainwindow/MenuCommands.h"
#include "views/onboarding/OnboardingView.h"
#include "views/settings/SettingsView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {
// Default-constructs the manager only when the field is empty and returns the same object on every
// later call, so it suits only managers that take no constructor arguments.
template <typename Manager>
Manager& madeOnFirstUse(std::unique_ptr<Manager>& field)
{
    if (!field)
        field = std::make_unique<Manager>();
    return *field;
}

// Runs `then` once, on the next turn of the event loop after the window is
// first exposed: by then its first frame is on its way to the desktop.
class AfterFirstExpose : public QObject {
public:
    // Parented to the window, so if the window is destroyed before it is ever exposed, this filter
    // and its pending callback go with it.
    AfterFirstExpose(QWindow* window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Checking isExposed skips expose events that report the window as no longer shown.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The filter is removed first so a later expose cannot queue the callback again. The
            // window is the context, so the queued call is dropped if the window is gone before
            // the loop turns.
            QTimer::singleShot(0, watched, std::move(m_then));
            deleteLater();
        }
        // The event is never consumed, so the window still handles its own exposes.
        return false;
    }

private:
    std::function<void()> m_then;
};

}

// m_modelHub is built over *m_http, which works only because m_http is declared earlier. Every
// manager is left empty until its accessor first runs.
MirvelApp::MirvelApp(SettingsStore& settings, SecretStore& keyring, UserFolders folders, QObject* parent)
    : QObject(parent), m_settingsStore(settings), m_keyring(keyring), m_folders(std::move(folders)),
      m_settingsWriteAlert(std::make_unique<SettingsWriteAlert>(m_settingsStore)),
      m_preferences(std::make_unique<ModelPreferences>(m_settingsStore)),
      m_systemModel(SystemLanguageModel::ofThisSystem()), m_http(std::make_unique<HttpClient>()),
      m_modelHub(std::make_unique<ModelHubClient>(*m_http, m_settingsStore)),
      m_memoryPressure(std::make_unique<MemoryPressureMonitor>()), m_terminationSignals(std::make_unique<TerminationSignals>())
{
    // A session that ends (logout, a service manager, Ctrl+C in a terminal)
    // keeps the recording as Stop would; no question can be asked here.
    connect(m_terminationSignals.get(), &TerminationSignals::received, this, &MirvelApp::quitAfterCapture);
}

// QPointer reads null for a window that already closed and deleted itself, and deleting null does
// nothing. The onboarding, a child of the main window, is deleted before it.
MirvelApp::~MirvelApp()
{
    delete m_onboarding.data();
    delete m_settings.data();
    delete m_mainWindow.data();
}

ContentView* MirvelApp::mainWindow() const { return m_mainWindow.data(); }
OnboardingView* MirvelApp::onboarding() const { return m_onboarding.data(); }
SettingsView* MirvelApp::settingsWindow() const { return m_settings.data(); }

RecordingStore& MirvelApp::recordings()
{
    if (!m_recordings)
        m_recordings = std::make_unique<RecordingStore>(m_folders);
    return *m_recordings;
}
CaptureManager& MirvelApp::capture()
{
    if (!m_capture)
        m_capture = std::make_unique<CaptureManager>(*m_preferences, CaptureDevices::system());
    return *m_capture;
}
// Making transcription also makes the whisper model manager and the key store. The chat engines
// are made only when the provider factory is called; that factory captures this, so it relies on
// the application object outliving the manager.
TranscriptionManager& MirvelApp::transcription()
{
    if (!m_transcription) {
        // A local job downloads a missing model through the one model manager
        // the settings and the onboarding show.
        m_transcription = std::make_unique<TranscriptionManager>(
            *m_http, m_settingsStore, *m_preferences, &DiarizationService::diarizeOnce,
            [folder = whisperModels().modelFolder()](LocalWhisperModel model) {
                // The model folder was read once, when transcription was first made, and copied
                // into this factory.
                return std::make_shared<LocalWhisperEngine>(model, LocalWhisperEngine::defaultRecognizer, folder);
            },
            OpenAITranscriptionEngine::storedKey(keys()), [this] { return makeChatProvider(chatEngines()); },
            &whisperModels());
        // Connected only on creation, so each pressure signal reaches the manager once.
        connect(m_memoryPressure.get(), &MemoryPressureMonitor::pressure, m_transcription.get(),
                &TranscriptionManager::handleMemoryPressure);
    }
    return *m_transcription;
}
ChatManager& MirvelApp::chat()
{
    if (!m_chat)
        m_chat = std::make_unique<ChatManager>(chatEngines());
    return *m_chat;
}
HttpClient& MirvelApp::http() { return *m_http; }
// Each call returns a new bundle of references, but the local chat models inside it are made once
// and shared by chat and by the transcription provider factory.
ChatEngines MirvelApp::chatEngines()
{
    if (!m_localChatModels)
        m_localChatModels = std::make_unique<MLXLocalChatModels>(localModels());
    return ChatEngines{*m_http, m_settingsStore, keys(), *m_preferences, *m_systemModel, m_localChatModels.get()};
}
MapReduceProgress& MirvelApp::mapReduceProgress() { return madeOnFirstUse(m_mapReduceProgress); }

NotesManager& MirvelApp::notes()
{
    // The local notes models are made only together with the notes manager. Building the bundle
    // also makes the map-reduce progress object if it does not exist yet.
    if (!m_notes) {
        m_localNotesModels = std::make_unique<MLXLocalNotesModels>(localModels());
        m_notes = std::make_unique<NotesManager>(
            NotesEngines{*m_http, m_settingsStore, keys(), *m_preferences, *m_systemModel, mapReduceProgress(),
                         m_localNotesModels.get()});
    }
    return *m_notes;
}
ImportManager& MirvelApp::importer() { return madeOnFirstUse(m_importer); }
WhisperModelManager& MirvelApp::whisperModels()
{
    if (!m_whisperModels)
        m_whisperModels = std::make_unique<WhisperModelManager>(*m_modelHub, m_settingsStore, m_folders);
    return *m_whisperModels;
}
MLXModelManager& MirvelApp::localModels()
{
    if (!m_localModels) {
        // As with transcription, the pressure connection is made once, when the manager is
        // created.
        m_localModels = std::make_unique<MLXModelManager>(*m_modelHub, m_folders);
        connect(m_memoryPressure.get(), &MemoryPressureMonitor::pressure, m_localModels.get(),
                &MLXModelManager::handleMemoryPressure);
    }
    return *m_localModels;
}
UpdaterManager& MirvelApp::updater()
{
    if (!m_updater)
        m_updater = std::make_unique<UpdaterManager>(m_settingsStore, *m_http);
    return *m_updater;
}

MeetingDetector& MirvelApp::detector()
{
    // The calendar store has shared ownership so the onboarding can hold it as well. It and the
    // launch watcher are made here, before the detector that points at them, and they are declared
    // before it so they outlive it.
    if (!m_detector) {
        m_calendar = std::make_shared<CalendarStore>();
        m_appLaunches = std::make_unique<AppLaunchWatcher>();
        m_detector = std::make_unique<MeetingDetector>(
            m_settingsStore, MeetingDetector::Services{m_calendar, m_appLaunches.get(), &WindowList::visibleFrontToBack, {}});
    }
    return *m_detector;
}

KeyStore& MirvelApp::keys()
{
    // The keyring is read by refresh only when the store is first made; this accessor never
    // refreshes it again.
    if (!m_keys) {
        m_keys = std::make_unique<KeyStore>(m_keyring);
        m_keys->refresh();
    }
    return *m_keys;
}

void MirvelApp::show()
{
    ContentView* window = m_mainWindow.data();
    // Only the first call, or the first after the window closed and deleted itself, builds a
    // window. Any later call just shows the existing one over the same managers.
    if (!window) {
        // The managers are made here, in this order, and live for the whole run.
        RecordingStore& store = recordings();
        CaptureManager& captureManager = capture();
        TranscriptionManager& transcriptionManager = transcription();
        ChatManager& chatManager = chat();
        NotesManager& notesManager = notes();
        ImportManager& importManager = importer();
        KeyStore& keyStore = keys();
        whisperModels();
        MeetingDetector& meetingDetector = detector();
        UpdaterManager& updaterManager = updater();

        const AppManagers shared{store,         captureManager, transcriptionManager, notesManager, chatManager,
                                 importManager, meetingDetector, keyStore, *m_preferences, mapReduceProgress()};
        window = new ContentView(shared);
        // Closing deletes the window, and m_mainWindow then reads null.
        window->setAttribute(Qt::WA_DeleteOnClose);
        installMenuCommands(*window, importManager, store, updaterManager, [this] { showSettings(); });
        // appeared leads to the launch steps, and quitRequested to the guarded quit that lets a
        // capture finish first.
        connect(window, &ContentView::appeared, this, &MirvelApp::onMainWindowAppear);
        connect(window, &ContentView::quitRequested, this, &MirvelApp::quitAfterCapture);
        window->resize(1100, 700);
        m_mainWindow = window;
    }
    window->show();
}

void MirvelApp::bringToFront()
{
    // show() runs first so a window exists. Minimized is cleared and active set in one state
    // change before the window is raised and activated.
    show();
    ContentView* window = m_mainWindow.data();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

void MirvelApp::onMainWindowAppear()
{
    // The library load starts again each time the window appears, while the unreadable-settings
    // alert is shown only once, guarded by m_toldUnreadableSettings.
    startDetached(loadLibrary());
    if (detector().isEnabled())
        startDetached(detector().startAfterCalendarRequest());
    // What went wrong with the settings before the window showed is told over
    // it now, and the onboarding follows once those alerts are closed.
    QList<QMessageBox*> told;
    const std::optional<SettingsStore::UnreadableFile>& unreadable = m_settingsStore.unreadableFile();
    if (unreadable && !m_toldUnreadableSettings && m_mainWindow) {
        m_toldUnreadableSettings = true;
        told.append(openUnreadableSettingsAlert(*unreadable, m_mainWindow.data()));
    }
    // setMainWindow returns an alert to wait for, or null when no settings write has failed.
    if (QMessageBox* notSaved = m_settingsWriteAlert->setMainWindow(m_mainWindow.data()))
        told.append(notSaved);
    openOnboardingAfter(told);
}

void MirvelApp::openOnboardingAfter(const QList<QMessageBox*>& alerts)
{
    if (alerts.isEmpty()) {
        openOnboardingUnlessCompleted();
        return;
    }
    // Counts the alerts still open, shared by every handler. With two alerts it starts at 2; the
    // first finished signal makes it 1 and the second makes it 0, and only then does the
    // onboarding open.
    const auto open = std::make_shared<qsizetype>(alerts.size());
    for (QMessageBox* alert : alerts) {
        connect(alert, &QMessageBox::finished, this, [this, open] {
            if (--*open == 0)
                openOnboardingUnlessCompleted();
        });
    }
}

void MirvelApp::openOnboardingUnlessCompleted()
{
    // A missing completed flag counts as not completed.
    if (m_settingsStore.boolValue(OnboardingView::completedKey).value_or(false))
        return;
    // A Wayland desktop takes a dialog whose parent it does not show yet for a
    // window of its own, and puts the main window, blocked by the dialog, in
    // front of it: the onboarding waits until the main window is on screen.
    QWindow* shown = m_mainWindow ? m_mainWindow->windowHandle() : nullptr;
    if (QGuiApplication::platformName() == QLatin1StringView("wayland") && shown && !shown->isExposed()) {
        // The flag is read again when the callback runs, because the onboarding may have been
        // completed in the meantime.
        new AfterFirstExpose(shown, [this] {
            if (!m_settingsStore.boolValue(OnboardingView::completedKey).value_or(false))
                setShowOnboarding(true);
        });
        return;
    }
    setShowOnboarding(true);
}

QCoro::Task<> MirvelApp::loadLibrary()
{
    // The stale audio is removed only after the library has loaded, and interrupted recordings are
    // recovered after that, so each step sees the loaded store.
    co_await recordings().load();
    transcription().removeLeftoverAudio(recordings());
    co_await recoverInterruptedRecordings(recordings(), capture());
}

void MirvelApp::quitAfterCapture()
{
    // A second request, such as a termination signal during a confirmed quit, does nothing.
    // quitting is emitted before the capture finishes.
    if (m_quitting)
        return;
    m_quitting = true;
    emit quitting();
    startDetached(finishCaptureAndQuit());
}

QCoro::Task<> MirvelApp::finishCaptureAndQuit()
{
    // capture() is not called here, so a capture manager that was never made is not created just
    // to finish it. Without one, the loop quits at once.
    if (m_capture) {
        auto finishing = m_capture->finish(recordings());
        co_await finishing;
    }
    QCoreApplication::quit();
}

void MirvelApp::setShowOnboarding(bool shown)
{
    // With a sheet open, true does nothing and false closes it. Without one, a sheet opens only
    // for true and only over an existing main window.
    if (OnboardingView* open = m_onboarding.data()) {
        if (!shown)
            open->close();
        return;
    }
    if (!shown || !m_mainWindow)
        return;
    detector();  // makes the calendar service the permissions step checks
    auto* sheet = new OnboardingView(whisperModels(), localModels(), keys(), *m_preferences, m_settingsStore, m_calendar,
                                     m_mainWindow.data());
    // Closing deletes the sheet; m_onboarding then reads null, which showOnboarding() reports.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &OnboardingView::dismissRequested, this, [this] { setShowOnboarding(false); });
    m_onboarding = sheet;
    sheet->open();
}

void MirvelApp::reopenOnboarding()
{
    // Clearing the flag means a later launch also shows the onboarding until it is completed
    // again.
    m_settingsStore.setBool(OnboardingView::completedKey, false);
    setShowOnboarding(true);
}

void MirvelApp::showSettings()
{
    SettingsView* window = m_settings.data();
    // One settings window at a time, made without a parent and deleted on close. The next request
    // builds a new one over the same managers.
    if (!window) {
        window = new SettingsView(keys(), whisperModels(), localModels(), detector(), *m_preferences, *m_systemModel);
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &SettingsView::welcomeTourRequested, this, &MirvelApp::reopenOnboarding);
        m_settings = window;
    }
    // Asked for again while minimized, it comes back rather than staying in the task bar.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

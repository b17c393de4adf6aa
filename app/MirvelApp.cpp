#include "app/MirvelApp.h"

#include "app/ContentView.h"
#include "app/MenuCommands.h"
#include "app/UpdaterManager.h"
#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "chat/ChatManager.h"
#include "detection/MeetingDetector.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLanguageModel.h"
#include "settings/AppNotifications.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"
#include "transcription/TranscriptionManager.h"
#include "transcription/WhisperModelManager.h"
#include "views/common/DetachedTask.h"

namespace {
template <typename Manager>
Manager& madeOnFirstUse(std::unique_ptr<Manager>& field)
{
    if (!field)
        field = std::make_unique<Manager>();
    return *field;
}

// Detection asks for calendar access first, whatever the answer, then watches.
QCoro::Task<> startMeetingDetection(MeetingDetector& detector)
{
    co_await detector.requestCalendarAccess();
    detector.startObservingLaunches();
    detector.start();
}
}

MirvelApp::MirvelApp(QObject* parent) : QObject(parent)
{
    connect(&AppNotifications::instance(), &AppNotifications::showOnboarding, this, &MirvelApp::reopenOnboarding);
}

MirvelApp::~MirvelApp()
{
    delete m_onboarding.data();
    delete m_settings.data();
    delete m_mainWindow.data();
}

ContentView* MirvelApp::mainWindow() const { return m_mainWindow.data(); }
OnboardingView* MirvelApp::onboarding() const { return m_onboarding.data(); }
SettingsView* MirvelApp::settingsWindow() const { return m_settings.data(); }

RecordingStore& MirvelApp::recordings() { return madeOnFirstUse(m_recordings); }
CaptureManager& MirvelApp::capture() { return madeOnFirstUse(m_capture); }
TranscriptionManager& MirvelApp::transcription() { return madeOnFirstUse(m_transcription); }
ChatManager& MirvelApp::chat() { return madeOnFirstUse(m_chat); }
HttpClient& MirvelApp::http() { return madeOnFirstUse(m_http); }
MapReduceProgress& MirvelApp::mapReduceProgress() { return madeOnFirstUse(m_mapReduceProgress); }

NotesManager& MirvelApp::notes()
{
    if (!m_notes)
        m_notes = std::make_unique<NotesManager>(NotesEngines{http(), SystemLanguageModel::standard(), mapReduceProgress()});
    return *m_notes;
}
ImportManager& MirvelApp::importer() { return madeOnFirstUse(m_importer); }
WhisperModelManager& MirvelApp::whisperModels() { return madeOnFirstUse(m_whisperModels); }
MeetingDetector& MirvelApp::detector() { return madeOnFirstUse(m_detector); }
UpdaterManager& MirvelApp::updater() { return madeOnFirstUse(m_updater); }

KeyStore& MirvelApp::keys()
{
    if (!m_keys) {
        m_keys = std::make_unique<KeyStore>();
        m_keys->refresh();
    }
    return *m_keys;
}

void MirvelApp::show()
{
    ContentView* window = m_mainWindow.data();
    if (!window) {
        // The managers are made here, in this order, and live for the whole run.
        RecordingStore& store = recordings();
        CaptureManager& captureManager = capture();
        TranscriptionManager& transcriptionManager = transcription();
        chat();
        NotesManager& notesManager = notes();
        ImportManager& importManager = importer();
        KeyStore& keyStore = keys();
        whisperModels();
        MeetingDetector& meetingDetector = detector();
        UpdaterManager& updaterManager = updater();

        window = new ContentView(store, captureManager, transcriptionManager, notesManager, importManager,
                                 meetingDetector, keyStore);
        window->setAttribute(Qt::WA_DeleteOnClose);
        installMenuCommands(*window, importManager, store, updaterManager, [this] { showSettings(); });
        connect(window, &ContentView::appeared, this, &MirvelApp::onMainWindowAppear);
        window->resize(1100, 700);
        m_mainWindow = window;
    }
    window->show();
}

void MirvelApp::onMainWindowAppear()
{
    startDetached(recordings().load());
    if (detector().isEnabled())
        startDetached(startMeetingDetection(detector()));
    if (!SettingsStore::standard().boolValue(OnboardingView::completedKey).value_or(false))
        setShowOnboarding(true);
}

void MirvelApp::setShowOnboarding(bool shown)
{
    if (OnboardingView* open = m_onboarding.data()) {
        if (!shown)
            open->close();
        return;
    }
    if (!shown || !m_mainWindow)
        return;
    auto* sheet = new OnboardingView(whisperModels(), keys(), ModelPreferences::shared(), m_mainWindow.data());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &OnboardingView::dismissRequested, this, [this] { setShowOnboarding(false); });
    m_onboarding = sheet;
    sheet->open();
}

void MirvelApp::reopenOnboarding()
{
    SettingsStore::standard().setBool(OnboardingView::completedKey, false);
    setShowOnboarding(true);
}

void MirvelApp::showSettings()
{
    SettingsView* window = m_settings.data();
    if (!window) {
        window = new SettingsView(keys(), whisperModels(), detector(), ModelPreferences::shared());
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_settings = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

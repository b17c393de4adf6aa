#pragma once

#include "platform/Folders.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

class AppLaunchWatcher;
class CalendarStore;
class CaptureManager;
class ChatManager;
struct ChatEngines;
class ContentView;
class HttpClient;
class ImportManager;
class KeyStore;
class MapReduceProgress;
class MeetingDetector;
class MemoryPressureMonitor;
class MLXModelManager;
class ModelHubClient;
class ModelPreferences;
class NotesManager;
class OnboardingView;
class RecordingStore;
class SecretStore;
class SettingsStore;
class SettingsView;
class SettingsWriteAlert;
class SystemLanguageModel;
class TerminationSignals;
class TranscriptionManager;
class UpdaterManager;
class WhisperModelManager;
class MLXLocalChatModels;
class MLXLocalNotesModels;

// The application object: owns the program's settings objects, makes each
// long-lived manager the first time a window needs it, handing it the settings
// and services it reads, and keeps it for the whole run, shows the main window and the
// settings window, runs the launch steps each time the main window appears and
// shows the first-run onboarding over it.
class MirvelApp : public QObject {
    Q_OBJECT
public:
    // Over the settings store and the keyring the program runs with, which must
    // outlive the application object, and the user's folders, where the
    // managers keep the library and the models.
    MirvelApp(SettingsStore& settings, SecretStore& keyring, UserFolders folders, QObject* parent = nullptr);
    ~MirvelApp() override;

    // Builds and shows the main window.
    void show();
    // Shows the main window in front of the others, restored when minimized.
    void bringToFront();

    RecordingStore& recordings();
    CaptureManager& capture();
    TranscriptionManager& transcription();
    ChatManager& chat();
    NotesManager& notes();
    ImportManager& importer();
    KeyStore& keys();
    WhisperModelManager& whisperModels();
    // The local Qwen3 models; releases them on memory pressure.
    MLXModelManager& localModels();
    MeetingDetector& detector();
    UpdaterManager& updater();

    // Shared by the services of the managers above.
    HttpClient& http();
    // The settings every manager and window is handed: the program's settings
    // store, and the engine, recording and notes settings over it.
    SettingsStore& settings() { return m_settingsStore; }
    ModelPreferences& preferences() { return *m_preferences; }
    MapReduceProgress& mapReduceProgress();

    ContentView* mainWindow() const;
    OnboardingView* onboarding() const;
    SettingsView* settingsWindow() const;

    bool showOnboarding() const { return !m_onboarding.isNull(); }
    // Opens (true) or closes (false) the onboarding sheet over the main window.
    void setShowOnboarding(bool shown);

    // Opens the settings window, or brings it to the front.
    void showSettings();

    // The launch steps: start loading the library (and then recovering the
    // recordings a crash cut off), start meeting detection when it is on, and
    // open the onboarding when it was never completed. A settings file that
    // could not be read is told first, once; the onboarding follows its alert.
    void onMainWindowAppear();

    // Quits once a running capture has been stopped and saved as Stop does:
    // after the user confirmed quitting, and on SIGTERM or SIGINT.
    void quitAfterCapture();

private:
    // What chat and speaker naming choose their engine from.
    ChatEngines chatEngines();
    void reopenOnboarding();
    void openOnboardingUnlessCompleted();
    QCoro::Task<> loadLibrary();
    QCoro::Task<> finishCaptureAndQuit();

    SettingsStore& m_settingsStore;
    SecretStore& m_keyring;
    const UserFolders m_folders;
    std::unique_ptr<SettingsWriteAlert> m_settingsWriteAlert;
    bool m_toldUnreadableSettings = false;
    std::unique_ptr<ModelPreferences> m_preferences;
    std::unique_ptr<SystemLanguageModel> m_systemModel;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<ModelHubClient> m_modelHub;
    // Before the managers whose engines read it, so it outlives them.
    std::unique_ptr<KeyStore> m_keys;
    std::unique_ptr<MemoryPressureMonitor> m_memoryPressure;
    std::unique_ptr<RecordingStore> m_recordings;
    std::unique_ptr<CaptureManager> m_capture;
    std::unique_ptr<TranscriptionManager> m_transcription;
    std::unique_ptr<ChatManager> m_chat;
    std::unique_ptr<NotesManager> m_notes;
    std::unique_ptr<ImportManager> m_importer;
    std::unique_ptr<WhisperModelManager> m_whisperModels;
    std::unique_ptr<MLXModelManager> m_localModels;
    std::unique_ptr<MLXLocalChatModels> m_localChatModels;
    std::unique_ptr<MLXLocalNotesModels> m_localNotesModels;
    // The desktop services meeting detection watches; they outlive the detector.
    std::shared_ptr<CalendarStore> m_calendar;
    std::unique_ptr<AppLaunchWatcher> m_appLaunches;
    std::unique_ptr<MeetingDetector> m_detector;
    std::unique_ptr<UpdaterManager> m_updater;
    std::unique_ptr<MapReduceProgress> m_mapReduceProgress;

    QPointer<ContentView> m_mainWindow;
    QPointer<OnboardingView> m_onboarding;
    QPointer<SettingsView> m_settings;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    bool m_quitting = false;
};

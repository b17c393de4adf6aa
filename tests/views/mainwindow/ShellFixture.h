#pragma once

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
#include "transcription/TranscriptionManager.h"
#include "views/mainwindow/ContentView.h"

#include <gtest/gtest.h>

#include <memory>

// The application's shared managers, an empty library and first-run settings;
// the main window over them is made and shown on first use.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override;

    ContentView& window();
    // A finished meeting saved in the library, as the store now holds it.
    Recording saved(const QString& title);

    RecordingStore store;
    ModelPreferences preferences{SettingsStore::standard()};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture{preferences, CaptureDevices::system()};
    HttpClient http;
    TranscriptionManager transcription{http, preferences, {}};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, preferences, *systemModel, mapReduceProgress}};
    ChatManager chat{ChatEngines{http, preferences, *systemModel}};
    ImportManager importer;
    MeetingDetector detector{SettingsStore::standard()};
    KeyStore keys;
    std::unique_ptr<ContentView> m_window;
};

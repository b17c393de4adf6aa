#pragma once

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "chat/ChatManager.h"
#include "detection/MeetingDetector.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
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
    CaptureManager capture;
    HttpClient http;
    TranscriptionManager transcription{http};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, SystemLanguageModel::standard(), mapReduceProgress}};
    ChatManager chat{ChatEngines{http, SystemLanguageModel::standard()}};
    ImportManager importer;
    MeetingDetector detector;
    KeyStore keys;
    std::unique_ptr<ContentView> m_window;
};

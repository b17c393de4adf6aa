#pragma once

#include "capture/CaptureManager.h"
#include "chat/ChatManager.h"
#include "languagemodels/MapReduceProgress.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"

#include <memory>

// The managers the meeting screens work with, made as the application makes
// them, over the library and settings in this process's data folders.
struct ViewManagers {
    RecordingStore store;
    ModelPreferences preferences{SettingsStore::standard()};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture{preferences, CaptureDevices::system()};
    HttpClient http;
    TranscriptionManager transcription{http, preferences, {}};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, preferences, *systemModel, mapReduceProgress}};
    KeyStore keys;
    ChatManager chat{ChatEngines{http, preferences, *systemModel}};
};

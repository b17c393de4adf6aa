#pragma once

#include "capture/CaptureManager.h"
#include "chat/ChatManager.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"

// The managers the meeting screens work with, made as the application makes
// them, over the library in this process's data folder.
struct ViewManagers {
    RecordingStore store;
    CaptureManager capture;
    HttpClient http;
    TranscriptionManager transcription{http};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, SystemLanguageModel::standard(), mapReduceProgress}};
    KeyStore keys;
    ChatManager chat{ChatEngines{http, SystemLanguageModel::standard()}};
};

#pragma once

#include "capture/CaptureManager.h"
#include "capture/ImportManager.h"
#include "chat/ChatManager.h"
#include "detection/MeetingDetector.h"
#include "languagemodels/MapReduceProgress.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "transcription/TranscriptionManager.h"
#include "views/common/AppManagers.h"

#include <memory>

// The managers the meeting screens work with, made as the application makes
// them, over the library in this process's data folders, and settings and a
// keyring of their own; `shared` hands them to the views as the application does.
struct ViewManagers {
    RecordingStore store{TestSupport::folders()};
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    KeyStore keys{keyring};
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture{preferences, CaptureDevices::system()};
    HttpClient http;
    TranscriptionManager transcription{http, settings, preferences, {}, {}, OpenAITranscriptionEngine::storedKey(keys)};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, settings, keys, preferences, *systemModel, mapReduceProgress}};
    ChatManager chat{ChatEngines{http, settings, keys, preferences, *systemModel}};
    ImportManager importer;
    MeetingDetector detector{settings};
    const AppManagers shared{store, capture, transcription, notes, chat, importer, detector, keys, preferences,
                             mapReduceProgress};
};

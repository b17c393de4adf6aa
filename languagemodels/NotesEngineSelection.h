#pragma once

#include "languagemodels/NotesEngineService.h"

#include <memory>
#include <optional>

class HttpClient;
class KeyStore;
class LocalNotesModels;
class MapReduceProgress;
class ModelPreferences;
class SettingsStore;
class SystemLanguageModel;
struct Recording;

// What the notes engines are made with; handed down by the application object.
struct NotesEngines {
    HttpClient& http;
    const SettingsStore& settings;  // the cloud services' addresses
    const KeyStore& keys;
    // The engine choice, the tier and the notes settings a request is written with.
    const ModelPreferences& preferences;
    SystemLanguageModel& systemModel;
    MapReduceProgress& mapReduceProgress;
    // Absent while no local model runtime is set up: every variant then counts
    // as not downloaded.
    LocalNotesModels* localModels = nullptr;
};

// The engine for one notes generation, chosen anew from the notes-engine
// setting, the quality tier, the stored keys and the downloaded local models:
// cloud (Anthropic first, then OpenAI) or a local Qwen3 model; Automatic takes
// the cloud when a key is stored, else a downloaded Qwen3 model, 4B before 8B.
// A non-cloud engine is wrapped for long meetings when the meeting has timed
// segments. Throws NotesProviderError. Main thread.
std::unique_ptr<NotesProvider> makeNotesProvider(const NotesEngines& engines, const std::optional<Recording>& recording);
// Anthropic with the tier's model when an Anthropic key is stored, else OpenAI,
// else NotesProviderError::noKeyConfigured. Keys are used as stored.
std::unique_ptr<NotesEngineService> makeCloudNotesProvider(const NotesEngines& engines);

// Why Automatic found no engine: neither a key nor a downloaded local model.
QString noUsableEngineMessage();

// The engine for one refinement step: the same rules, never wrapped.
std::unique_ptr<NotesRefinementProvider> makeRefinementProvider(const NotesEngines& engines);
std::unique_ptr<NotesEngineService> makeCloudRefinementProvider(const NotesEngines& engines);

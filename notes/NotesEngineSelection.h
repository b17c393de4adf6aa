#pragma once

#include "notes/NotesEngineService.h"

#include <memory>
#include <optional>

class HttpClient;
class LocalNotesModels;
class MapReduceProgress;
class SystemLanguageModel;
struct Recording;

// What the notes engines are made with; handed down by the application object.
struct NotesEngines {
    HttpClient& http;
    SystemLanguageModel& systemModel;
    MapReduceProgress& mapReduceProgress;
    // Absent while no local model runtime is set up: every variant then counts
    // as not downloaded.
    LocalNotesModels* localModels = nullptr;
};

// The engine for one notes generation, chosen anew from the notes-engine
// setting, the quality tier and the stored keys: cloud (Anthropic first, then
// OpenAI), the on-device model, or a local Qwen3 model; a non-cloud engine is
// wrapped for long meetings when the meeting has timed segments. Throws
// NotesProviderError. Main thread.
std::unique_ptr<NotesProvider> makeNotesProvider(const NotesEngines& engines, const std::optional<Recording>& recording);
// Anthropic with the tier's model when an Anthropic key is stored, else OpenAI,
// else NotesProviderError::noKeyConfigured. Keys are used as stored.
std::unique_ptr<NotesEngineService> makeCloudNotesProvider(const NotesEngines& engines);

// The engine for one refinement step: the same rules, never wrapped.
std::unique_ptr<NotesRefinementProvider> makeRefinementProvider(const NotesEngines& engines);
std::unique_ptr<NotesEngineService> makeCloudRefinementProvider(const NotesEngines& engines);

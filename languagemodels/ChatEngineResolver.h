#pragma once

#include "languagemodels/ChatProvider.h"

#include <memory>
#include <optional>

class HttpClient;
class KeyStore;
class LocalChatModels;
class ModelPreferences;
class SettingsStore;
class SystemLanguageModel;

// What the chat engines are made with; handed down by the application object.
struct ChatEngines {
    HttpClient& http;
    const SettingsStore& settings;  // the cloud services' addresses
    const KeyStore& keys;
    const ModelPreferences& preferences;  // the engine choice and the tier
    SystemLanguageModel& systemModel;
    // Absent while no local model runtime is set up: no variant is downloaded.
    LocalChatModels* localModels = nullptr;
};

// The chat engine for one question, from the notes-engine setting, the tier,
// the stored keys and the downloaded local models (read anew at every call):
// cloud (Anthropic first, then OpenAI, 1024-token replies) or a local Qwen3
// model; `auto` falls back from the cloud to the on-device engines.
// Throws ChatProviderError. Main thread.
std::unique_ptr<ChatProvider> makeChatProvider(const ChatEngines& engines);
std::unique_ptr<ChatProvider> makeCloudChatProvider(const ChatEngines& engines);
// The system's own model where there is one (Linux has none), else a
// downloaded Qwen3 model, 4B before 8B.
std::unique_ptr<ChatProvider> makeOnDeviceChatProvider(const ChatEngines& engines);
std::unique_ptr<ChatProvider> makeMLXChatProvider(const ChatEngines& engines, bool is8B);

// The name of the engine chat would use ("Claude", "OpenAI GPT", "Apple
// Intelligence", "Qwen3 4B", "Qwen3 8B"), or nothing when none is usable. Reads
// the keyring and probes the local models: call it once per redraw.
std::optional<QString> chatProviderLabel(const ChatEngines& engines);

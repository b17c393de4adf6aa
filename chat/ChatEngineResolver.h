#pragma once

#include "chat/ChatProvider.h"

#include <memory>
#include <optional>

class HttpClient;
class LocalChatModels;
class SystemLanguageModel;

// What the chat engines are made with; handed down by the application object.
struct ChatEngines {
    HttpClient& http;
    SystemLanguageModel& systemModel;
    // Absent while no local model runtime is set up: no variant is downloaded.
    LocalChatModels* localModels = nullptr;
};

// The chat engine for one question, from the notes-engine setting, the tier
// and the stored keys (read anew at every call): cloud (Anthropic first, then
// OpenAI, 1024-token replies), the on-device model, or a local Qwen3 model
// (only when chosen explicitly); `auto` falls back from cloud to on-device.
// Throws ChatProviderError. Main thread.
std::unique_ptr<ChatProvider> makeChatProvider(const ChatEngines& engines);
std::unique_ptr<ChatProvider> makeCloudChatProvider(const ChatEngines& engines);
std::unique_ptr<ChatProvider> makeOnDeviceChatProvider(const ChatEngines& engines);
std::unique_ptr<ChatProvider> makeMLXChatProvider(const ChatEngines& engines, bool is8B);

// The name of the engine chat would use ("Claude", "OpenAI GPT", "Apple
// Intelligence", "Qwen3 4B", "Qwen3 8B"), or nothing when none is usable. Reads
// the keyring: call it once per redraw.
std::optional<QString> chatProviderLabel(const ChatEngines& engines);

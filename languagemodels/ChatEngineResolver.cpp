/*
 * Picks and builds the chat engine, or just names it, from the ChatEngines bundle.
 * makeChatProvider dispatches on the notes-engine preference: to the cloud, to one Qwen3 variant,
 * or, for automatic, to the cloud with an on-device fallback. chatProviderLabel walks the same
 * order but only reads keys and availability and builds nothing. Failures surface as
 * ChatProviderError, and only the automatic path catches one, from the cloud step.
 */
#include "languagemodels/ChatEngineResolver.h"

#include "languagemodels/CloudChatServices.h"
#include "languagemodels/NotesEngineSelection.h"
#include "languagemodels/OnDeviceChatServices.h"
#include "languagemodels/TierModels.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SystemLanguageModel.h"

#include <QCoreApplication>

namespace {

// The reply cap both cloud services receive as their max-token count.
constexpr int replyTokenLimit = 1024;

QString translated(const char* text, const char* comment)
{
    return QCoreApplication::translate("ChatEngineResolver", text, comment);
}

// Only the "available" state counts; every other availability leaves the system model unused.
bool systemModelAvailable(const ChatEngines& engines)
{
    return engines.systemModel.availability() == SystemLanguageModel::Availability::available;
}

// The local model Automatic falls back to: the smaller downloaded one.
std::optional<MLXQwenVariant> firstDownloadedVariant(const ChatEngines& engines)
{
    // Walks the variants in the order StringEnumCases lists them and returns the first one on
    // disk; with no localModels every check fails and the result is empty.
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases) {
        if (engines.localModels && engines.localModels->isDownloaded(variant))
            return variant;
    }
    return std::nullopt;
}

}  // namespace

ChatProviderError ChatProviderError::noKeyConfigured()
{
    return {Kind::noKeyConfigured,
            QCoreApplication::translate("ChatProviderError",
                                        "No chat engine configured. Open Settings (Ctrl+,) and paste an Anthropic or "
                                        "OpenAI key, or pick a Qwen3 engine in Engines & Keys.",
                                        "Chat error when no provider can be resolved")};
}

std::unique_ptr<ChatProvider> makeCloudChatProvider(const ChatEngines& engines)
{
    // The tier picks the model names. Anthropic wins when both keys are usable, and a key that
    // usableKey rejects counts as absent.
    const TierModels models = tierModels(engines.preferences.modelTier());
    if (const std::optional<QString> key = engines.keys.usableKey(KeyStore::anthropicAccount))
        return std::make_unique<AnthropicChatService>(engines.http, engines.settings, *key, models.anthropic,
                                                      replyTokenLimit);
    if (const std::optional<QString> key = engines.keys.usableKey(KeyStore::openAIAccount))
        return std::make_unique<OpenAIChatService>(engines.http, engines.settings, *key, models.openAI,
                                                   replyTokenLimit);
    // Thrown as noKeyConfigured; makeChatProvider's automatic path catches it and tries the
    // on-device engines.
    throw ChatProviderError::noKeyConfigured();
}

std::unique_ptr<ChatProvider> makeOnDeviceChatProvider(const ChatEngines& engines)
{
    if (systemModelAvailable(engines))
        return std::make_unique<OnDeviceChatService>(engines.systemModel);
    if (const std::optional<MLXQwenVariant> variant = firstDownloadedVariant(engines))
        return engines.localModels->makeChatService(*variant);
    // Neither a system model nor a downloaded variant: the error carries noUsableEngineMessage's
    // text.
    throw ChatProviderError::onDeviceUnavailable(noUsableEngineMessage());
}

std::unique_ptr<ChatProvider> makeMLXChatProvider(const ChatEngines& engines, bool is8B)
{
    const MLXQwenVariant variant = is8B ? MLXQwenVariant::qwen3_8B : MLXQwenVariant::qwen3_4B;
    // An explicit Qwen3 choice never falls back to another engine; a missing download fails with
    // the variant's display label in the message.
    if (engines.localModels && engines.localModels->isDownloaded(variant))
        return engines.localModels->makeChatService(variant);
    throw ChatProviderError::onDeviceUnavailable(
        translated("The %1 model isn't downloaded yet. Open Settings → Engines & Keys to download it.",
                   "Chat error when MLX Qwen3 model isn't on disk")
            .arg(displayLabel(variant)));
}

std::unique_ptr<ChatProvider> makeChatProvider(const ChatEngines& engines)
{
    switch (engines.preferences.notesEngine()) {
    case NotesEngine::cloud:
        return makeCloudChatProvider(engines);
    case NotesEngine::mlxQwen3_4B:
        return makeMLXChatProvider(engines, false);
    case NotesEngine::mlxQwen3_8B:
        return makeMLXChatProvider(engines, true);
    case NotesEngine::automatic:
        break;
    }
    // Automatic: a ChatProviderError from the cloud step (no usable key) moves on to the on-device
    // engines, while anything makeOnDeviceChatProvider throws reaches the caller.
    try {
        return makeCloudChatProvider(engines);
    } catch (const ChatProviderError&) {
        return makeOnDeviceChatProvider(engines);
    }
}

std::optional<QString> chatProviderLabel(const ChatEngines& engines)
{
    // Uses the same key order as makeCloudChatProvider, Anthropic before OpenAI, so the label
    // matches the engine that would be built.
    const auto cloudLabel = [&keys = engines.keys]() -> std::optional<QString> {
        if (keys.usableKey(KeyStore::anthropicAccount))
            return QString::fromLatin1(AnthropicChatService::wording.label);
        if (keys.usableKey(KeyStore::openAIAccount))
            return QString::fromLatin1(OpenAIChatService::wording.label);
        return std::nullopt;
    };
    switch (engines.preferences.notesEngine()) {
    case NotesEngine::cloud:
        return cloudLabel();
    // The explicit variants are named without checking that they are downloaded, whereas
    // makeMLXChatProvider throws when the model is absent.
    case NotesEngine::mlxQwen3_4B:
        return displayLabel(MLXQwenVariant::qwen3_4B);
    case NotesEngine::mlxQwen3_8B:
        return displayLabel(MLXQwenVariant::qwen3_8B);
    case NotesEngine::automatic:
        break;
    }
    // Automatic: the same fallback order as makeChatProvider, that is a cloud key, then the system
    // model, then the first downloaded variant.
    if (const std::optional<QString> label = cloudLabel())
        return label;
    if (systemModelAvailable(engines))
        return OnDeviceChatService::name;
    if (const std::optional<MLXQwenVariant> variant = firstDownloadedVariant(engines))
        return displayLabel(*variant);
    return std::nullopt;
}

/*
 * Answers chat questions on a local Qwen3 model through respondWithLocalModel, and hands such
 * engines to the chat resolver. Each engine holds only the manager reference and its variant.
 */
#include "languagemodels/MLXChatService.h"

#include "languagemodels/ChatPrompts.h"
#include "languagemodels/LocalModelGeneration.h"
#include "languagemodels/MLXModelManager.h"

namespace {
// A chat answer is prose: a little variety reads more naturally than the notes' fixed choice.
constexpr int chatTokenLimit = 2048;
constexpr float chatTemperature = 0.3f;
}

QString MLXChatService::prompt(const QString& transcript, const QList<ChatMessage>& history, const QString& question)
{
    // The no-think switch goes after a blank line at the very end of the flat prompt, after the
    // question.
    return ChatPrompts::buildFlatChatPrompt(transcript, history, question) + QStringLiteral("\n\n/no_think");
}

QCoro::Task<QString> MLXChatService::answer(QString transcript, QList<ChatMessage> history, QString question)
{
    auto responding = respondWithLocalModel(m_models, m_variant, ChatPrompts::onDeviceInstructions,
                                            prompt(transcript, history, question),
                                            qwenGenerationSettings(chatTokenLimit, chatTemperature));
    co_return co_await responding;
}

bool MLXLocalChatModels::isDownloaded(MLXQwenVariant variant)
{
    return m_models.isDownloaded(variant);
}

std::unique_ptr<ChatProvider> MLXLocalChatModels::makeChatService(MLXQwenVariant variant)
{
    // Builds a new engine per call over the one shared manager. Nothing is loaded until answer
    // runs.
    return std::make_unique<MLXChatService>(m_models, variant);
}

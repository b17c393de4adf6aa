/*
 * Answers meeting chat questions with a local model. It waits for the chosen variant's model to
 * load, then builds one flat prompt from the transcript, the earlier turns and the question. The
 * reply is generated on a worker thread. The local-models helper reports which variants are
 * downloaded and makes one service per variant.
 */
#include "chat/MLXChatService.h"

#include "chat/ChatPrompts.h"
#include "engines/llm/LlmModel.h"
#include "notes/MLXModelManager.h"
#include "notes/ThinkBlocks.h"
#include "platform/Background.h"

namespace {
llm::GenerationSettings chatSettings()
{
    llm::GenerationSettings settings;
    settings.maxTokens = 2048;
    settings.temperature = 0.3f;
    settings.topP = 1.0f;
    settings.repetitionPenalty = 1.0f;
    settings.repetitionContextSize = 20;
    settings.prefillStepSize = 512;
    return settings;
}
}

// The flat chat prompt with a fixed suffix appended after the question.
QString MLXChatService::prompt(const QString& transcript, const QList<ChatMessage>& history, const QString& question)
{
    return ChatPrompts::buildFlatChatPrompt(transcript, history, question) + QStringLiteral("\n\n/no_think");
}

QCoro::Task<QString> MLXChatService::answer(QString transcript, QList<ChatMessage> history, QString question)
{
    auto loading = m_models.container(m_variant);
    MLXModelManager::Container model = co_await loading;
    // Each call builds a fresh session on the worker from the loaded model, the on-device
    // instructions and chatSettings(), so no turns carry over between questions; earlier turns
    // reach the model only through the prompt text.
    auto generating = runInBackground([model, message = prompt(transcript, history, question).toStdString()] {
        llm::ChatSession session(model, ChatPrompts::onDeviceInstructions.toStdString(), chatSettings());
        return session.respond(message);
    });
    const std::string reply = co_await generating;
    // Think blocks the model still writes are removed before the reply is returned.
    co_return stripThinkBlocks(QString::fromStdString(reply));
}

bool MLXLocalChatModels::isDownloaded(MLXQwenVariant variant)
{
    return m_models.isDownloaded(variant);
}

std::unique_ptr<ChatProvider> MLXLocalChatModels::makeChatService(MLXQwenVariant variant)
{
    return std::make_unique<MLXChatService>(m_models, variant);
}

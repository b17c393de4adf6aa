/*
 * Holds what the local notes and chat engines share: the Qwen3 generation settings, and one
 * exchange that takes the model from the manager and generates on the worker pool.
 */
#include "languagemodels/LocalModelGeneration.h"

#include "languagemodels/MLXModelManager.h"
#include "languagemodels/ThinkBlocks.h"
#include "platform/Background.h"

llm::GenerationSettings qwenGenerationSettings(int maxTokens, float temperature)
{
    llm::GenerationSettings settings;
    settings.maxTokens = maxTokens;
    settings.temperature = temperature;
    settings.topP = 1.0f;
    settings.repetitionPenalty = 1.0f;
    settings.repetitionContextSize = 20;
    settings.prefillStepSize = 512;
    return settings;
}

QCoro::Task<QString> respondWithLocalModel(MLXModelManager& models, MLXQwenVariant variant, QString instructions,
                                           QString message, llm::GenerationSettings settings)
{
    auto loading = models.container(variant);
    MLXModelManager::Container model = co_await loading;
    // The model, the strings (as std::string), the settings and the manager's stop token are
    // copied into the lambda. The background run therefore reads no QString argument or manager
    // member.
    auto generating = runInBackground([model, instructions = instructions.toStdString(),
                                       message = message.toStdString(), settings, stop = models.generationStop()] {
        llm::ChatSession session(model, instructions, settings);
        return session.respond(message, {}, stop);
    });
    const std::string reply = co_await generating;
    // Reasoning blocks are removed only after generation, on the main thread.
    co_return stripThinkBlocks(QString::fromStdString(reply));
}

#pragma once

#include "engines/llm/LlmModel.h"
#include "languagemodels/MLXQwenVariant.h"

#include <QCoroTask>
#include <QString>

class MLXModelManager;

// One exchange with a local Qwen3 model, the road the local notes and chat
// engines share: the variant's loaded model from the manager (on the calling,
// main thread; loading it when needed), a fresh chat session with
// `instructions` and `settings` on the worker pool, `message` as the user's
// turn, and the reply without its reasoning. Loading and generation errors pass
// through unchanged; the generation stops (GenerationCancelled) when the
// manager goes, as the program quits. The manager must outlive the task.
// How a local Qwen3 model generates, for notes and chat alike: at most
// `maxTokens` new tokens at `temperature` (0: always the likeliest token),
// the whole distribution kept (top-p 1), no repetition penalty, the prompt
// read 512 tokens at a time.
llm::GenerationSettings qwenGenerationSettings(int maxTokens, float temperature);

QCoro::Task<QString> respondWithLocalModel(MLXModelManager& models, MLXQwenVariant variant, QString instructions,
                                           QString message, llm::GenerationSettings settings);

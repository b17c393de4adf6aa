#pragma once

#include "engines/llm/LlmModel.h"
#include "engines/llm/ModelConfig.h"
#include "engines/llm/ModelWeights.h"
#include "engines/common/ThreadPool.h"
#include "engines/llm/TiledWeights.h"
#include "engines/llm/Tokenizer.h"
#include "engines/llm/Transformer.h"

#include <mutex>

namespace llm {

// Everything a Model owns. forwardMutex makes forward passes take turns: the
// transformer shares one thread pool.
struct Model::Loaded {
    Loaded(const std::filesystem::path& folder, int threadCount, std::stop_token stop);

    ModelConfig config;
    Tokenizer tokenizer;
    ModelWeights weights;
    const KernelSet& kernels;
    engines::ThreadPool pool;
    TiledWeights tiles; // only for kernels that read tiles
    Transformer transformer;
    std::mutex forwardMutex;
    std::vector<int> stopTokens;
};

} // namespace llm

#pragma once

#include "engines/llm/LlmModel.h"
#include "engines/llm/LoadedModel.h"
#include "engines/llm/Transformer.h"

#include <vector>

namespace llm {

// The running state of one token stream on a model: its key-value cache, the
// tokens the cache holds and the scratch of the forward pass. A new prompt that
// starts like the cached tokens only computes what follows. One thread at a time.
class Generator {
public:
    explicit Generator(Model& model);

    std::vector<int> generate(const std::vector<int>& prompt, const GenerationSettings& settings,
                              const TokenCallback& onToken, std::stop_token stop);

    // Brings the cache to `prompt` and returns the logits that follow it; keeps
    // room for `reserve` more tokens.
    std::vector<float>& prefill(const std::vector<int>& prompt, int reserve, int stepSize, std::stop_token stop);

private:
    void step(std::span<const int> tokens, bool wantLogits, std::stop_token stop);

    Model::Loaded& m_model;
    KvCache m_cache;
    Workspace m_workspace;
    std::vector<int> m_cached;
};

} // namespace llm

#pragma once

#include "engines/llm/LlmModel.h"

#include <random>
#include <span>
#include <vector>

namespace llm {

// Picks the next token from logits: the repetition penalty over the last tokens,
// then the most likely token at temperature 0, else a draw from the smallest set
// of tokens whose probability reaches top-p. Owned by one generation; its buffers
// are sized once so picking allocates nothing.
class Sampler {
public:
    Sampler(const GenerationSettings& settings, int vocabulary);

    // May change `logits`. `history` is every token so far, prompt included.
    int pick(std::span<float> logits, std::span<const int> history);

private:
    GenerationSettings m_settings;
    std::mt19937_64 m_random;
    std::vector<int> m_order;
    std::vector<float> m_probabilities;
};

} // namespace llm

#include "engines/llm/Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace llm {

// Builds a one-token chooser over a logits span, with buffers sized here.
Sampler::Sampler(const GenerationSettings& settings, int vocabulary)
    : m_settings(settings)
    , m_random(settings.seed)
{
    // Greedy picking needs no buffers. When sampling, logits must have exactly vocabulary entries.
    if (settings.temperature > 0) {
        m_order.resize(std::size_t(vocabulary));
        m_probabilities.resize(std::size_t(vocabulary));
    }
}

int Sampler::pick(std::span<float> logits, std::span<const int> history)
{
    if (m_settings.repetitionPenalty > 0 && m_settings.repetitionPenalty != 1.0f) {
        const std::size_t recent = std::min(history.size(), std::size_t(std::max(0, m_settings.repetitionContextSize)));
        // Each occurrence in the window divides a positive logit by the penalty or multiplies a
        // negative one by it, so a token seen twice is penalized twice.
        for (int token : history.last(recent)) {
            float& logit = logits[std::size_t(token)];
            logit = logit < 0 ? logit * m_settings.repetitionPenalty : logit / m_settings.repetitionPenalty;
        }
    }
    if (m_settings.temperature <= 0)
        return int(std::max_element(logits.begin(), logits.end()) - logits.begin());

    const float largest = *std::max_element(logits.begin(), logits.end());
    double total = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        // Subtracting the largest logit gives it a weight of exactly 1 and keeps exp from
        // overflowing.
        m_probabilities[i] = std::exp((logits[i] - largest) / m_settings.temperature);
        total += m_probabilities[i];
    }
    std::iota(m_order.begin(), m_order.end(), 0);
    std::size_t kept = m_order.size();
    if (m_settings.topP < 1.0f) {
        std::sort(m_order.begin(), m_order.end(),
                  [&](int a, int b) { return m_probabilities[std::size_t(a)] > m_probabilities[std::size_t(b)]; });
        double mass = 0;
        // Keeps the likeliest tokens until their mass reaches topP of the total. With weights 0.5,
        // 0.3 and 0.2 and topP 0.7, two are kept and total becomes 0.8.
        for (kept = 0; kept < m_order.size() && mass < m_settings.topP * total;)
            mass += m_probabilities[std::size_t(m_order[kept++])];
        total = mass;
    }
    double target = std::uniform_real_distribution<double>(0.0, total)(m_random);
    for (std::size_t i = 0; i < kept; ++i) {
        target -= m_probabilities[std::size_t(m_order[i])];
        if (target <= 0)
            return m_order[i];
    }
    // Reached only if rounding leaves target above zero after all kept tokens.
    return m_order[kept - 1];
}

} // namespace llm

/*
 * Runs a model's transformer over tokens while keeping the cache, the workspace and m_cached in
 * step with each other. prefill keeps the longest prefix that the cached tokens share with the
 * prompt, grows the cache and workspace when they are too small, and feeds the rest in blocks. It
 * asks for logits only on the final block. generate then samples from those logits and feeds each
 * sampled token back, one per step. m_cached always lists exactly the tokens the cache holds.
 */
#include "engines/llm/Generator.h"

#include "engines/llm/Sampler.h"

#include <algorithm>

namespace llm {

Generator::Generator(Model& model)
    : m_model(*model.m_loaded)
{
}

void Generator::step(std::span<const int> tokens, bool wantLogits, std::stop_token stop)
{
    // The mutex belongs to the loaded model, so generators sharing one model run their forward
    // passes one at a time.
    std::lock_guard lock(m_model.forwardMutex);
    m_model.transformer.forward(tokens, m_cache, m_workspace, wantLogits, std::move(stop));
}

std::vector<float>& Generator::prefill(const std::vector<int>& prompt, int reserve, int stepSize, std::stop_token stop)
{
    const int limit = m_model.config.maxPositions;
    if (prompt.empty())
        throw LlmError("The prompt is empty.");
    if (int(prompt.size()) >= limit)
        throw LlmError("The prompt is " + std::to_string(prompt.size()) + " tokens long, more than the model's context of "
                       + std::to_string(limit) + " tokens.");
    // Example: a limit of 4096, a prompt of 100 tokens and a reserve of 200 give 300. A reserve of
    // 0 still gives 101, leaving room for one generated token.
    const int capacity = std::min(limit, int(prompt.size()) + std::max(reserve, 1));

    // The part of the prompt the cache already holds; the last prompt token always
    // runs again, for its logits.
    std::size_t reused = 0;
    while (reused < m_cached.size() && reused + 1 < prompt.size() && m_cached[reused] == prompt[reused])
        ++reused;
    // A fresh cache holds nothing, so no prefix can be reused.
    if (m_cache.capacity < capacity) {
        m_cache = m_model.transformer.makeCache(capacity);
        reused = 0;
    }
    m_cache.length = int(reused);
    m_cached.assign(prompt.begin(), prompt.begin() + std::ptrdiff_t(reused));

    // Example: with stepSize 512 and 1000 tokens left to run, the prompt goes through in steps of
    // 512 and then 488.
    const int block = std::max(1, std::min(stepSize, int(prompt.size() - reused)));
    if (m_workspace.blockTokens < block)
        m_workspace = m_model.transformer.makeWorkspace(block);
    for (std::size_t at = reused; at < prompt.size();) {
        if (stop.stop_requested())
            throw GenerationCancelled();
        const std::size_t count = std::min(prompt.size() - at, std::size_t(block));
        const std::span<const int> tokens(prompt.data() + at, count);
        step(tokens, at + count == prompt.size(), stop);
        m_cached.insert(m_cached.end(), tokens.begin(), tokens.end());
        at += count;
    }
    return m_workspace.logits;
}

std::vector<int> Generator::generate(const std::vector<int>& prompt, const GenerationSettings& settings,
                                     const TokenCallback& onToken, std::stop_token stop)
{
    std::vector<float>& logits = prefill(prompt, settings.maxTokens, settings.prefillStepSize, stop);
    Sampler sampler(settings, int(logits.size()));
    std::vector<int> generated;
    generated.reserve(std::size_t(std::max(0, settings.maxTokens)));
    m_cached.reserve(m_cached.size() + generated.capacity());
    for (int n = 0; n < settings.maxTokens; ++n) {
        if (stop.stop_requested())
            throw GenerationCancelled();
        const int token = sampler.pick(logits, m_cached);
        if (std::find(m_model.stopTokens.begin(), m_model.stopTokens.end(), token) != m_model.stopTokens.end())
            break;
        generated.push_back(token);
        if (onToken)
            onToken(token);
        // Stopping here skips the forward pass of the last token, whose logits would not be read.
        // A full cache can take no more positions.
        if (n + 1 == settings.maxTokens || m_cache.length == m_cache.capacity)
            break;
        const int input[1] = {token};
        step(input, true, stop);
        m_cached.push_back(token);
    }
    return generated;
}

} // namespace llm

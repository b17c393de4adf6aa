#pragma once

#include "engines/llm/Kernels.h"
#include "engines/llm/ModelConfig.h"
#include "engines/llm/ModelWeights.h"
#include "engines/common/ThreadPool.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace llm {

// Keys (after their norm and rotation) and values of every layer for the tokens
// seen so far, as bf16: [layer][kv head][position][head dim]. Owned by one session.
struct KvCache {
    int capacity = 0;
    int length = 0;
    std::unique_ptr<std::uint16_t[]> keys;
    std::unique_ptr<std::uint16_t[]> values;
};

// Scratch for one forward pass of up to `blockTokens` tokens, made once per
// answer so the token loop allocates nothing. Owned by one session.
struct Workspace {
    int blockTokens = 0;
    std::vector<float> hidden, normed, query, key, value, attention, gate, up, projected, logits;
    // The rotary angles' cosines and sines of the block's positions, shared by every layer.
    std::vector<float> cosines, sines;
    std::vector<std::int8_t> quantized;
    std::vector<float> steps, sums;
};

// Qwen3's forward pass over the loaded weights with the chosen kernels. Holds no
// per-conversation state; forward() must not run twice at once on one instance
// (it shares the thread pool), which Model ensures.
class Transformer {
public:
    Transformer(const ModelConfig& config, const ModelWeights& weights, const KernelSet& kernels, engines::ThreadPool& pool);

    KvCache makeCache(int capacity) const;
    Workspace makeWorkspace(int blockTokens) const;

    // Runs `tokens` (at most the workspace's block) at the cache's next positions,
    // appends their keys and values, and when `wantLogits` leaves the last token's
    // logits in workspace.logits. Throws LlmError when the cache is full, and
    // GenerationCancelled before a layer once `stop` is requested (a long
    // prompt block takes seconds on a large model), leaving the cache's length
    // as it was.
    void forward(std::span<const int> tokens, KvCache& cache, Workspace& workspace, bool wantLogits,
                 std::stop_token stop = {});

private:
    struct Projection {
        const QuantizedMatrix* matrix;
        float* out;
    };
    template <typename Job>
    void forEachToken(int tokens, Job&& job);
    void quantize(const float* input, int tokens, int cols, Workspace& workspace);
    // SwiGLU into the gate buffer, then its quantization for the down projection.
    void activateAndQuantize(int tokens, Workspace& workspace);
    void project(std::initializer_list<Projection> projections, int tokens, Workspace& workspace);
    void computeAngles(int tokens, int firstPosition, Workspace& workspace);
    void normalizeAndRotate(int tokens, int firstPosition, const LayerWeights& layer, int layerIndex, KvCache& cache,
                            Workspace& workspace);
    void attend(int tokens, int firstPosition, int layerIndex, const KvCache& cache, Workspace& workspace);

    const ModelConfig& m_config;
    const ModelWeights& m_weights;
    const KernelSet& m_kernels;
    engines::ThreadPool& m_pool;
    int m_queryWidth;
    int m_kvWidth;
    int m_widestInput;
    std::vector<double> m_inverseFrequencies;
};

} // namespace llm

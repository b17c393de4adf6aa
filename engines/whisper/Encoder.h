#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

#include <vector>

namespace whisper {

using engines::ThreadPool;

// The audio encoder: two convolutions, sinusoidal positions (as stored), pre-norm
// self-attention blocks and a final norm. Keeps its scratch buffers between
// windows; one window at a time, on the caller's thread plus the pool.
class Encoder {
public:
    // `kernels` is the model's own set; it must outlive this.
    Encoder(const Weights& weights, const kernels::KernelSet& kernels, ThreadPool& pool);

    // mel: [melBins, 3000]; out: [audioContext, width].
    void run(const float* mel, std::vector<float>& out);

private:
    // Adds the attention block's output for `input` to m_hidden.
    void attention(const Attention& attn, const float* input);

    const Weights& m_weights;
    const kernels::KernelSet& m_kernels;
    ThreadPool& m_pool;
    std::vector<float> m_columns, m_hidden, m_normed, m_q, m_k, m_v, m_attended, m_wide;
};

}

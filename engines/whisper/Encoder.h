#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/whisper/Weights.h"

#include <vector>

namespace whisper {

using engines::ThreadPool;

// The audio encoder: two convolutions, sinusoidal positions (as stored), pre-norm
// self-attention blocks and a final norm. Keeps its scratch buffers between
// windows; one window at a time, on the caller's thread plus the pool.
class Encoder {
public:
    Encoder(const Weights& weights, ThreadPool& pool);

    // mel: [melBins, 3000]; out: [audioContext, width].
    void run(const float* mel, std::vector<float>& out);

private:
    // Adds the attention block's output for `input` to hidden_.
    void attention(const Attention& attn, const float* input);

    const Weights& weights_;
    ThreadPool& pool_;
    std::vector<float> columns_, hidden_, normed_, q_, k_, v_, attended_, wide_;
};

}

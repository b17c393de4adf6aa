#include "engines/whisper/Encoder.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Mel.h"

#include <cblas.h>

#include <cmath>

namespace whisper {

Encoder::Encoder(const Weights& weights, ThreadPool& pool) : weights_(weights), pool_(pool)
{
    kernels::useSingleThreadedBlas();
}

void Encoder::run(const float* mel, std::vector<float>& out)
{
    const ModelConfig& c = weights_.config;
    const int d = c.width;
    const int frames = windowFrames;
    const int positions = c.audioContext;
    const std::size_t rows = static_cast<std::size_t>(positions);

    // Both convolutions as one product each over unfolded columns: column t holds
    // input[channel][t + tap - 1] for every (channel, tap), zero beyond the edges.
    columns_.assign(static_cast<std::size_t>(frames) * c.melBins * 3, 0.0f);
    pool_.parallelRanges(static_cast<std::size_t>(frames), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (int ch = 0; ch < c.melBins; ++ch)
                for (int tap = 0; tap < 3; ++tap) {
                    const long source = static_cast<long>(t) + tap - 1;
                    if (source >= 0 && source < frames)
                        columns_[(t * c.melBins + ch) * 3 + tap] = mel[static_cast<std::size_t>(ch) * frames + source];
                }
    });
    wide_.resize(static_cast<std::size_t>(frames) * d);
    kernels::linear(weights_.conv1, columns_.data(), frames, wide_.data(), pool_);
    kernels::gelu(wide_.data(), wide_.size(), pool_);

    columns_.assign(rows * d * 3, 0.0f);
    pool_.parallelRanges(rows, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (int tap = 0; tap < 3; ++tap) {
                const long source = 2 * static_cast<long>(t) + tap - 1;
                if (source < 0 || source >= frames) continue;
                const float* in = wide_.data() + static_cast<std::size_t>(source) * d;
                float* column = columns_.data() + t * d * 3 + tap;
                for (int ch = 0; ch < d; ++ch) column[ch * 3] = in[ch];
            }
    });
    hidden_.resize(rows * d);
    kernels::linear(weights_.conv2, columns_.data(), positions, hidden_.data(), pool_);
    kernels::gelu(hidden_.data(), hidden_.size(), pool_);
    kernels::add(hidden_.data(), weights_.encoderPositions, hidden_.size());

    normed_.resize(rows * d);
    attended_.resize(rows * d);
    wide_.resize(rows * c.encoderFfn);
    for (const EncoderLayer& layer : weights_.encoder) {
        kernels::layerNorm(hidden_.data(), normed_.data(), positions, d, layer.attnNorm, pool_);
        attention(layer.attn, normed_.data(), attended_.data());
        kernels::add(hidden_.data(), attended_.data(), hidden_.size());

        kernels::layerNorm(hidden_.data(), normed_.data(), positions, d, layer.mlpNorm, pool_);
        kernels::linear(layer.fc1, normed_.data(), positions, wide_.data(), pool_);
        kernels::gelu(wide_.data(), wide_.size(), pool_);
        kernels::linear(layer.fc2, wide_.data(), positions, attended_.data(), pool_);
        kernels::add(hidden_.data(), attended_.data(), hidden_.size());
    }
    out.resize(rows * d);
    kernels::layerNorm(hidden_.data(), out.data(), positions, d, weights_.encoderNorm, pool_);
}

void Encoder::attention(const Attention& attn, const float* input, float* output)
{
    const ModelConfig& c = weights_.config;
    const int d = c.width;
    const int n = c.audioContext;
    const int heads = c.encoderHeads;
    const int headDim = d / heads;
    q_.resize(static_cast<std::size_t>(n) * d);
    k_.resize(q_.size());
    v_.resize(q_.size());
    kernels::linear(attn.q, input, n, q_.data(), pool_);
    kernels::linear(attn.k, input, n, k_.data(), pool_);
    kernels::linear(attn.v, input, n, v_.data(), pool_);
    std::vector<float>& merged = normed_;  // the layer's input is no longer needed
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    // One task per head and block of query rows, so the scores stay in cache.
    constexpr int block = 128;
    const int blocks = (n + block - 1) / block;
    pool_.parallelFor(heads * blocks, [&](int task) {
        const int h = task / blocks;
        const int first = task % blocks * block;
        const int rows = std::min(block, n - first);
        thread_local std::vector<float> scores;
        scores.resize(static_cast<std::size_t>(block) * n);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, n, headDim, scale,
                    q_.data() + static_cast<std::size_t>(first) * d + h * headDim, d, k_.data() + h * headDim, d,
                    0.0f, scores.data(), n);
        for (int r = 0; r < rows; ++r)
            kernels::softmax(scores.data() + static_cast<std::size_t>(r) * n, n);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headDim, n, 1.0f, scores.data(), n,
                    v_.data() + h * headDim, d, 0.0f, merged.data() + static_cast<std::size_t>(first) * d + h * headDim,
                    d);
    });
    kernels::linear(attn.o, merged.data(), n, output, pool_);
}

}

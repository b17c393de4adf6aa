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
    kernels::linear({{weights_.conv1, wide_.data(), kernels::Then::gelu}}, columns_.data(), frames, pool_);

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
    kernels::linear({{weights_.conv2, hidden_.data(), kernels::Then::gelu}}, columns_.data(), positions, pool_);
    kernels::add(hidden_.data(), weights_.encoderPositions, hidden_.size());

    normed_.resize(rows * d);
    attended_.resize(rows * d);
    wide_.resize(rows * c.encoderFfn);
    for (const EncoderLayer& layer : weights_.encoder) {
        kernels::layerNorm(hidden_.data(), normed_.data(), positions, d, layer.attnNorm, pool_);
        attention(layer.attn, normed_.data());

        kernels::layerNorm(hidden_.data(), normed_.data(), positions, d, layer.mlpNorm, pool_);
        kernels::feedForward(layer.fc1, layer.fc2, normed_.data(), positions, wide_.data(), hidden_.data(), pool_);
    }
    out.resize(rows * d);
    kernels::layerNorm(hidden_.data(), out.data(), positions, d, weights_.encoderNorm, pool_);
}

void Encoder::attention(const Attention& attn, const float* input)
{
    const ModelConfig& c = weights_.config;
    const int d = c.width;
    const int n = c.audioContext;
    const int heads = c.encoderHeads;
    const int headDim = d / heads;
    q_.resize(static_cast<std::size_t>(n) * d);
    k_.resize(q_.size());
    v_.resize(q_.size());
    kernels::linear({{attn.q, q_.data()}, {attn.k, k_.data()}, {attn.v, v_.data()}}, input, n, pool_);
    float* const merged = attended_.data();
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
                    v_.data() + h * headDim, d, 0.0f, merged + static_cast<std::size_t>(first) * d + h * headDim,
                    d);
    });
    kernels::linear({{attn.o, hidden_.data(), kernels::Then::add}}, merged, n, pool_);
}

}

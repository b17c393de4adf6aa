/*
 * Runs the audio encoder over one mel window. The two convolutions are done as matrix products
 * over unfolded columns, learned positions are added, and each layer applies self-attention and a
 * feed-forward network, each after a norm and added back as a residual. A final norm writes the
 * result into the caller's vector. m_columns, m_wide, m_hidden and the attention buffers are
 * members reused across calls and resized inside run(), so attention() relies on run() having
 * sized m_hidden and m_attended.
 */
#include "engines/whisper/Encoder.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Mel.h"


namespace whisper {

Encoder::Encoder(const Weights& weights, const kernels::KernelSet& kernels, ThreadPool& pool)
    : m_weights(weights), m_kernels(kernels), m_pool(pool)
{
    kernels::useSingleThreadedBlas();
}

void Encoder::run(const float* mel, std::vector<float>& out)
{
    const ModelConfig& c = m_weights.config;
    const int d = c.width;
    const int frames = windowFrames;
    const int positions = c.audioContext;
    const std::size_t rows = static_cast<std::size_t>(positions);

    // Both convolutions as one product each over unfolded columns: column t holds
    // input[channel][t + tap - 1] for every (channel, tap), zero beyond the edges.
    m_columns.assign(static_cast<std::size_t>(frames) * c.melBins * 3, 0.0f);
    m_pool.parallelRanges(static_cast<std::size_t>(frames), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (int ch = 0; ch < c.melBins; ++ch)
                for (int tap = 0; tap < 3; ++tap) {
                    const long source = static_cast<long>(t) + tap - 1;
                    if (source >= 0 && source < frames)
                        m_columns[(t * c.melBins + ch) * 3 + tap] = mel[static_cast<std::size_t>(ch) * frames + source];
                }
    });
    m_wide.resize(static_cast<std::size_t>(frames) * d);
    // The first convolution has stride 1, giving one width-sized output row per frame, with GELU
    // applied as it is written.
    kernels::linear(m_kernels, {{m_weights.conv1, m_wide.data(), kernels::Then::gelu}}, m_columns.data(), frames, m_pool);

    m_columns.assign(rows * d * 3, 0.0f);
    m_pool.parallelRanges(rows, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (int tap = 0; tap < 3; ++tap) {
                // The second convolution has stride 2: output t reads frames 2t - 1, 2t and 2t +
                // 1, so frames inputs give audioContext outputs. Output t 0 reads only frames 0
                // and 1.
                const long source = 2 * static_cast<long>(t) + tap - 1;
                if (source < 0 || source >= frames) continue;
                const float* in = m_wide.data() + static_cast<std::size_t>(source) * d;
                float* column = m_columns.data() + t * d * 3 + tap;
                // Uses the same layout as the first unfolding, with channel outer and tap inner,
                // spaced three apart.
                for (int ch = 0; ch < d; ++ch) column[ch * 3] = in[ch];
            }
    });
    m_hidden.resize(rows * d);
    kernels::linear(m_kernels, {{m_weights.conv2, m_hidden.data(), kernels::Then::gelu}}, m_columns.data(), positions, m_pool);
    // Adds the learned encoder positions over all audioContext rows at once.
    kernels::add(m_hidden.data(), m_weights.encoderPositions, m_hidden.size());

    m_normed.resize(rows * d);
    m_attended.resize(rows * d);
    m_wide.resize(rows * c.encoderFfn);
    for (const EncoderLayer& layer : m_weights.encoder) {
        kernels::layerNorm(m_hidden.data(), m_normed.data(), positions, d, layer.attnNorm, m_pool);
        attention(layer.attn, m_normed.data());

        kernels::layerNorm(m_hidden.data(), m_normed.data(), positions, d, layer.mlpNorm, m_pool);
        kernels::feedForward(m_kernels, layer.fc1, layer.fc2, m_normed.data(), positions, m_wide.data(), m_hidden.data(), m_pool);
    }
    // out is sized here, so the caller may pass an empty vector.
    out.resize(rows * d);
    kernels::layerNorm(m_hidden.data(), out.data(), positions, d, m_weights.encoderNorm, m_pool);
}

void Encoder::attention(const Attention& attn, const float* input)
{
    const ModelConfig& c = m_weights.config;
    const int d = c.width;
    const int n = c.audioContext;
    m_q.resize(static_cast<std::size_t>(n) * d);
    m_k.resize(m_q.size());
    m_v.resize(m_q.size());
    kernels::linear(m_kernels, {{attn.q, m_q.data()}, {attn.k, m_k.data()}, {attn.v, m_v.data()}}, input, n, m_pool);
    // Attends across all n positions with encoderHeads heads, with no causal mask, into
    // m_attended.
    kernels::selfAttention(m_kernels, m_q.data(), m_k.data(), m_v.data(), n, d, c.encoderHeads, m_attended.data(), m_pool);
    // Then::add puts the output projection onto m_hidden as the residual.
    kernels::linear(m_kernels, {{attn.o, m_hidden.data(), kernels::Then::add}}, m_attended.data(), n, m_pool);
}

}

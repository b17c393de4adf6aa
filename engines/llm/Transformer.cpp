/*
 * Runs the decoder over a block of consecutive tokens, each token's embedding row dequantized into
 * the residual stream w.hidden. Every layer applies RMSNorm, query/key/value projections, per-head
 * norm and rotary rotation, grouped-query attention against a bf16 key/value cache, and a SwiGLU
 * feed-forward block, each added back into w.hidden. Matrix products run through the kernel set on
 * 4-bit weights and activations quantized per 64-column group. Each project call therefore reads
 * what the quantize call just before it wrote into w.quantized, w.steps and w.sums. Work is split
 * across the shared thread pool.
 */
#include "engines/llm/Transformer.h"

#include "engines/common/Float16.h"
#include "engines/llm/Attention.h"
#include "engines/llm/LlmError.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {
void rmsNorm(const float* x, const float* weight, float* out, int n, float eps)
{
    // Squares are summed in double so rounding does not build up over long rows. The scale is
    // fixed before any output is written, so out may alias x, as the per-head calls do.
    double squares = 0;
    for (int i = 0; i < n; ++i)
        squares += double(x[i]) * x[i];
    const float inverse = float(1.0 / std::sqrt(squares / n + eps));
    for (int i = 0; i < n; ++i)
        out[i] = weight[i] * (x[i] * inverse);
}

// Rotate-half RoPE: dimension i pairs with i + half.
void rotate(float* x, const float* cosines, const float* sines, int half)
{
    for (int i = 0; i < half; ++i) {
        const float a = x[i], b = x[i + half];
        x[i] = a * cosines[i] - b * sines[i];
        x[i + half] = b * cosines[i] + a * sines[i];
    }
}

void dequantizeRow(const QuantizedMatrix& m, int row, float* out)
{
    // Each row packs two 4-bit values per byte, 32 bytes per 64-column group, with one bf16 scale
    // and one bf16 bias per group.
    const auto* packed = reinterpret_cast<const std::uint8_t*>(m.packed + std::size_t(row) * m.rowBytes());
    const int groups = m.groups();
    for (int g = 0; g < groups; ++g) {
        const float scale = engines::bf16ToFloat(engines::loadU16(m.scales + (std::size_t(row) * groups + g) * 2));
        const float bias = engines::bf16ToFloat(engines::loadU16(m.biases + (std::size_t(row) * groups + g) * 2));
        for (int j = 0; j < 32; ++j) {
            const std::uint8_t byte = packed[g * 32 + j];
            // The low nibble is the even column: byte 0x3a with scale 0.5 and bias -1 gives 10 ×
            // 0.5 - 1 = 4 for column 2j and 3 × 0.5 - 1 = 0.5 for column 2j + 1.
            out[g * 64 + 2 * j] = scale * float(byte & 0x0f) + bias;
            out[g * 64 + 2 * j + 1] = scale * float(byte >> 4) + bias;
        }
    }
}
} // namespace

Transformer::Transformer(const ModelConfig& config, const ModelWeights& weights, const KernelSet& kernels, engines::ThreadPool& pool)
    : m_config(config)
    , m_weights(weights)
    , m_kernels(kernels)
    , m_pool(pool)
    , m_queryWidth(config.heads * config.headDim)
    , m_kvWidth(config.kvHeads * config.headDim)
    , m_widestInput(std::max({config.hiddenSize, config.heads * config.headDim, config.intermediateSize}))
{
    if (config.heads / config.kvHeads > maxQueriesPerKeyHead || config.headDim > maxAttentionDim)
        throw LlmError("The model's attention heads are shaped in a way this runtime does not support.");
    const int half = config.headDim / 2;
    for (int i = 0; i < half; ++i)
        m_inverseFrequencies.push_back(std::pow(config.ropeTheta, -2.0 * i / config.headDim));
}

KvCache Transformer::makeCache(int capacity) const
{
    KvCache cache;
    cache.capacity = capacity;
    // The layout is [layer][kv head][position][dim], so one head's entries for consecutive
    // positions are contiguous, as normalizeAndRotate and attend index them.
    const std::size_t size = std::size_t(m_config.layers) * m_kvWidth * std::size_t(capacity);
    // Left uninitialised: the pages of positions never reached are never touched,
    // so reserving room for a long answer costs no memory until it is used.
    cache.keys.reset(new std::uint16_t[size]);
    cache.values.reset(new std::uint16_t[size]);
    return cache;
}

Workspace Transformer::makeWorkspace(int blockTokens) const
{
    Workspace w;
    w.blockTokens = blockTokens;
    const std::size_t t = std::size_t(blockTokens);
    w.hidden.resize(t * m_config.hiddenSize);
    w.normed.resize(t * m_config.hiddenSize);
    w.projected.resize(t * m_config.hiddenSize);
    w.query.resize(t * m_queryWidth);
    w.attention.resize(t * m_queryWidth);
    w.key.resize(t * m_kvWidth);
    w.value.resize(t * m_kvWidth);
    w.gate.resize(t * m_config.intermediateSize);
    w.up.resize(t * m_config.intermediateSize);
    w.logits.resize(std::size_t(m_config.vocabSize));
    w.cosines.resize(t * std::size_t(m_config.headDim / 2));
    w.sines.resize(t * std::size_t(m_config.headDim / 2));
    w.quantized.resize(t * m_widestInput);
    w.steps.resize(t * (m_widestInput / 64));
    w.sums.resize(t * (m_widestInput / 64));
    return w;
}

template <typename Job>
void Transformer::forEachToken(int tokens, Job&& job)
{
    if (tokens == 1)
        job(0);
    else
        m_pool.parallelFor(tokens, job);
}

void Transformer::quantize(const float* input, int tokens, int cols, Workspace& w)
{
    const int groups = cols / 64;
    forEachToken(tokens, [&](int t) {
        // Rows are packed with stride cols, not the widest input. This matches the
        // QuantizedActivations that project builds from the same buffers using the first matrix's
        // cols, so every projection in one call must share that width.
        quantizeActivations(m_kernels, input + std::size_t(t) * cols, cols, w.quantized.data() + std::size_t(t) * cols,
                            w.steps.data() + std::size_t(t) * groups, w.sums.data() + std::size_t(t) * groups);
    });
}

void Transformer::activateAndQuantize(int tokens, Workspace& w)
{
    const int inner = m_config.intermediateSize;
    auto swiglu = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float g = w.gate[i];
            // SiLU(g) times up is written over gate, so the down projection's input is taken from
            // w.gate.
            w.gate[i] = g / (1.0f + std::exp(-g)) * w.up[i];
        }
    };
    if (tokens > 1) {
        m_pool.parallelFor(tokens, [&](int t) { swiglu(std::size_t(t) * inner, std::size_t(t + 1) * inner); });
        quantize(w.gate.data(), tokens, inner, w);
        return;
    }
    // One token: split its columns instead, in runs of whole groups so the pieces
    // quantize exactly as the whole row would.
    const int groups = inner / 64;
    // This gives about two parts per thread: with 48 groups (3072 columns) and a pool of 8, each
    // part gets 3 groups, making 16 parts.
    const int groupsPerPart = std::max(1, groups / (m_pool.size() * 2));
    m_pool.parallelFor((groups + groupsPerPart - 1) / groupsPerPart, [&](int part) {
        const int first = part * groupsPerPart;
        const int count = std::min(groupsPerPart, groups - first);
        swiglu(std::size_t(first) * 64, std::size_t(first + count) * 64);
        quantizeActivations(m_kernels, w.gate.data() + first * 64, count * 64, w.quantized.data() + first * 64,
                            w.steps.data() + first, w.sums.data() + first);
    });
}

void Transformer::project(std::initializer_list<Projection> projections, int tokens, Workspace& w)
{
    const int cols = projections.begin()->matrix->cols;
    const QuantizedActivations input{tokens, cols, w.quantized.data(), w.steps.data(), w.sums.data()};
    int totalRows = 0;
    for (const Projection& p : projections)
        totalRows += p.matrix->rows;
    // Several parts per thread even out threads that the machine slows down.
    const int parts = m_pool.size() * 4;
    // Rows per part are a multiple of 16, at least 16. With a pool of 8 (32 parts) and query, key
    // and value of 4096, 1024 and 1024 rows, 6144 / 32 gives 192 rows per part and 32 parts.
    const int rowsPerPart = std::max(16, (totalRows / parts + 15) / 16 * 16);
    const int partCount = (totalRows + rowsPerPart - 1) / rowsPerPart;
    m_pool.parallelFor(partCount, [&](int part) {
        const int begin = part * rowsPerPart;
        const int end = std::min(totalRows, begin + rowsPerPart);
        int offset = 0;
        for (const Projection& p : projections) {
            // A part's global row range is clipped to each stacked matrix in turn, so one part may
            // finish one matrix and start the next.
            const int from = std::max(begin, offset) - offset;
            const int to = std::min(end, offset + p.matrix->rows) - offset;
            if (from < to)
                m_kernels.matmul(*p.matrix, from, to, input, p.out, std::size_t(p.matrix->rows));
            offset += p.matrix->rows;
        }
    });
}

void Transformer::computeAngles(int tokens, int firstPosition, Workspace& w)
{
    const int half = m_config.headDim / 2;
    forEachToken(tokens, [&](int t) {
        for (int i = 0; i < half; ++i) {
            // Angles depend only on position, so they are computed once per pass and reused by
            // every layer.
            const double angle = (firstPosition + t) * m_inverseFrequencies[std::size_t(i)];
            w.cosines[std::size_t(t) * half + i] = float(std::cos(angle));
            w.sines[std::size_t(t) * half + i] = float(std::sin(angle));
        }
    });
}

void Transformer::normalizeAndRotate(int tokens, int firstPosition, const LayerWeights& layer, int layerIndex,
                                     KvCache& cache, Workspace& w)
{
    const int dim = m_config.headDim;
    const int half = dim / 2;
    forEachToken(tokens, [&](int t) {
        const int position = firstPosition + t;
        const float* cosines = w.cosines.data() + std::size_t(t) * half;
        const float* sines = w.sines.data() + std::size_t(t) * half;
        float* query = w.query.data() + std::size_t(t) * m_queryWidth;
        for (int h = 0; h < m_config.heads; ++h) {
            // All heads share one norm weight vector of headDim entries. The norm runs in place
            // before the rotation.
            rmsNorm(query + h * dim, layer.queryNorm.data(), query + h * dim, dim, m_config.rmsNormEps);
            rotate(query + h * dim, cosines, sines, half);
        }
        float* key = w.key.data() + std::size_t(t) * m_kvWidth;
        const float* value = w.value.data() + std::size_t(t) * m_kvWidth;
        for (int h = 0; h < m_config.kvHeads; ++h) {
            rmsNorm(key + h * dim, layer.keyNorm.data(), key + h * dim, dim, m_config.rmsNormEps);
            rotate(key + h * dim, cosines, sines, half);
            // Keys are stored after norm and rotation, values as projected, both at position
            // firstPosition + t. attend reads these entries, so this must run before attend for
            // the same layer.
            const std::size_t at = ((std::size_t(layerIndex) * m_config.kvHeads + h) * cache.capacity + position) * dim;
            for (int i = 0; i < dim; ++i) {
                cache.keys[at + i] = engines::floatToBf16(key[h * dim + i]);
                cache.values[at + i] = engines::floatToBf16(value[h * dim + i]);
            }
        }
    });
}

void Transformer::attend(int tokens, int firstPosition, int layerIndex, const KvCache& cache, Workspace& w)
{
    const int dim = m_config.headDim;
    const int group = m_config.heads / m_config.kvHeads;
    // Blocks of consecutive tokens share each chunk of keys; the block stays
    // small enough for the kernel's rows and leaves parts for every thread.
    const int blockTokens = std::max(1, maxAttentionRows / group);
    const int blocks = (tokens + blockTokens - 1) / blockTokens;
    const float scale = float(1.0 / std::sqrt(double(dim)));
    m_pool.parallelFor(m_config.kvHeads * blocks, [&](int part) {
        const int h = part % m_config.kvHeads;
        const int first = part / m_config.kvHeads * blockTokens;
        const std::size_t base = (std::size_t(layerIndex) * m_config.kvHeads + h) * cache.capacity * dim;
        // Query heads h × group through h × group + group - 1 share kv head h, so the block's
        // queries start at that head's column in the first token's row.
        const std::size_t at = std::size_t(first) * m_queryWidth + std::size_t(h) * group * dim;
        // firstPosition + first is the absolute position of the block's first token, and the row
        // stride is the full query width.
        m_kernels.attend({w.query.data() + at, w.attention.data() + at, std::size_t(m_queryWidth), cache.keys.get() + base,
                cache.values.get() + base, std::min(blockTokens, tokens - first), group, dim, firstPosition + first,
                scale});
    });
}

void Transformer::forward(std::span<const int> tokens, KvCache& cache, Workspace& w, bool wantLogits,
                          std::stop_token stop)
{
    const int count = int(tokens.size());
    const int hidden = m_config.hiddenSize;
    if (count == 0 || count > w.blockTokens)
        throw LlmError("A forward pass got more tokens than its workspace holds.");
    if (cache.length + count > cache.capacity)
        throw LlmError("The conversation is longer than the space reserved for it.");
    for (int t = 0; t < count; ++t) {
        if (tokens[std::size_t(t)] < 0 || tokens[std::size_t(t)] >= m_config.vocabSize)
            throw LlmError("A token id is outside the model's vocabulary.");
        dequantizeRow(m_weights.embedding, tokens[std::size_t(t)], w.hidden.data() + std::size_t(t) * hidden);
    }
    // cache.length advances only after every layer has run. A cancelled pass leaves it unchanged,
    // and the next pass rewrites the positions this one wrote.
    const int first = cache.length;
    auto normalizeAll = [&](const std::vector<float>& weight) {
        forEachToken(count, [&](int t) {
            rmsNorm(w.hidden.data() + std::size_t(t) * hidden, weight.data(), w.normed.data() + std::size_t(t) * hidden,
                    hidden, m_config.rmsNormEps);
        });
    };
    auto addProjected = [&] {
        for (std::size_t i = 0; i < std::size_t(count) * hidden; ++i)
            w.hidden[i] += w.projected[i];
    };

    computeAngles(count, first, w);
    for (int l = 0; l < m_config.layers; ++l) {
        if (stop.stop_requested())
            throw GenerationCancelled();
        const LayerWeights& layer = m_weights.layers[std::size_t(l)];
        // w.normed, w.projected and the quantized buffers are reused by both halves of each layer,
        // so each quantize must come right before the project that reads it.
        normalizeAll(layer.inputNorm);
        quantize(w.normed.data(), count, hidden, w);
        project({{&layer.query, w.query.data()}, {&layer.key, w.key.data()}, {&layer.value, w.value.data()}}, count, w);
        normalizeAndRotate(count, first, layer, l, cache, w);
        attend(count, first, l, cache, w);
        quantize(w.attention.data(), count, m_queryWidth, w);
        project({{&layer.output, w.projected.data()}}, count, w);
        addProjected();

        normalizeAll(layer.postAttentionNorm);
        quantize(w.normed.data(), count, hidden, w);
        project({{&layer.gate, w.gate.data()}, {&layer.up, w.up.data()}}, count, w);
        // Leaves the quantized SwiGLU output, of intermediate width, for the down projection.
        activateAndQuantize(count, w);
        project({{&layer.down, w.projected.data()}}, count, w);
        addProjected();
    }
    cache.length += count;

    if (wantLogits) {
        // Only the last token's hidden state is normed, into row 0 of w.normed, then quantized as
        // a single token for the vocabulary-sized output projection.
        rmsNorm(w.hidden.data() + std::size_t(count - 1) * hidden, m_weights.finalNorm.data(), w.normed.data(), hidden,
                m_config.rmsNormEps);
        quantize(w.normed.data(), 1, hidden, w);
        project({{&m_weights.outputProjection, w.logits.data()}}, 1, w);
    }
}

} // namespace llm

/*
 * Runs the text decoder on the CPU. setAudio() projects one window's encoder output into each
 * layer's cross-attention keys and values, converts them to 16-bit halves and lays them out in
 * panels. feed() then runs each layer's self-attention, cross-attention and feed-forward over new
 * tokens, and leaves the final normed rows in m_normed for logits() to project onto the
 * vocabulary. m_length counts the positions held in the self-attention cache and returns to 0 on
 * setAudio() or reset(), while m_fed limits which rows logits() may read. All scratch buffers are
 * sized in the constructor and shared by these calls.
 */
#include "engines/whisper/Decoder.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Whisper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace whisper {

Decoder::Decoder(const Weights& weights, const kernels::KernelSet& kernels, ThreadPool& pool)
    : m_weights(weights), m_kernels(kernels), m_pool(pool)
{
    kernels::useSingleThreadedBlas();
    const ModelConfig& c = weights.config;
    const std::size_t d = c.width;
    const std::size_t context = c.textContext;
    for (int i = 0; i < c.decoderLayers; ++i) {
        // Each layer's self-attention cache holds textContext positions of width values, which
        // toHeads() lays out as [heads][textContext][headDim].
        m_selfK.emplace_back(context * d);
        m_selfV.emplace_back(context * d);
        m_crossK.emplace_back(static_cast<std::size_t>(c.decoderHeads) * crossKeysPerHead());
        m_crossV.emplace_back(static_cast<std::size_t>(c.decoderHeads) * crossValuesPerHead());
    }
    for (auto* buffer : {&m_hidden, &m_normed, &m_q, &m_attended})
        buffer->resize(context * d);
    // Holds keys and then values, either for the tokens being fed (at most textContext rows) or
    // for a whole audio window, so it is sized for the larger of the two.
    m_rows.resize(2 * std::max<std::size_t>(context, c.audioContext) * d);  // keys, then values
    m_halves.resize(2 * static_cast<std::size_t>(c.audioContext) * d);
    m_wide.resize(context * c.decoderFfn);
    // One scores row per head, long enough for up to audioContext keys in cross-attention or up to
    // textContext keys in self-attention.
    m_scores.resize(static_cast<std::size_t>(c.decoderHeads) * std::max(c.audioContext, c.textContext));
    m_logits.resize(c.vocabulary);
}

void Decoder::setAudio(const float* encoded)
{
    const int positions = m_weights.config.audioContext;
    for (std::size_t i = 0; i < m_weights.decoder.size(); ++i) {
        const Attention& cross = m_weights.decoder[i].cross;
        float* const keys = m_rows.data();
        float* const values = keys + static_cast<std::size_t>(positions) * m_weights.config.width;
        // Both projections of the encoder output run in one call, writing into the two halves of
        // m_rows.
        kernels::linear(m_kernels, {{cross.k, keys}, {cross.v, values}}, encoded, positions, m_pool);
        toCrossPanels(keys, m_crossK[i].data(), m_crossV[i].data());
    }
    // Tokens fed earlier were attended against the previous audio, so the text cache starts over.
    m_length = 0;
}

void Decoder::toHeads(const float* rows, int count, int first, int capacity, float* heads)
{
    const int d = m_weights.config.width;
    const int headDim = d / m_weights.config.decoderHeads;
    m_pool.parallelRanges(static_cast<std::size_t>(count), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (int h = 0; h < m_weights.config.decoderHeads; ++h)
                std::copy_n(rows + r * d + h * headDim, headDim,
                            heads + ((static_cast<std::size_t>(h) * capacity) + first + r) * headDim);
    });
}

std::size_t Decoder::crossKeysPerHead() const
{
    const ModelConfig& c = m_weights.config;
    // Rounds audioContext up to whole panels of panelRows positions. With panelRows 16, 1500
    // positions become 94 panels, or 1504 rows, each headDim wide.
    return static_cast<std::size_t>((c.audioContext + panelRows - 1) / panelRows) * panelRows * (c.width / c.decoderHeads);
}

std::size_t Decoder::crossValuesPerHead() const
{
    const ModelConfig& c = m_weights.config;
    const int headDim = c.width / c.decoderHeads;
    // Here the padding falls on the head-width side: the values are transposed, so each panel
    // holds panelRows of the head's columns across all audioContext positions.
    return static_cast<std::size_t>((headDim + panelRows - 1) / panelRows) * panelRows * c.audioContext;
}

void Decoder::toCrossPanels(const float* keysThenValues, std::uint16_t* keyPanels, std::uint16_t* valuePanels)
{
    const ModelConfig& c = m_weights.config;
    const int d = c.width;
    const int positions = c.audioContext;
    const int headDim = d / c.decoderHeads;
    std::uint16_t* const halves = m_halves.data();
    const std::size_t total = 2 * static_cast<std::size_t>(positions) * d;
    m_pool.parallelRanges(total, 4096, [&](std::size_t begin, std::size_t end) {
        // Converts the whole keys-then-values block to halves in parallel chunks before any
        // reordering.
        kernels::toHalves(m_kernels, keysThenValues + begin, halves + begin, end - begin);
    });
    const std::uint16_t* const values = halves + static_cast<std::size_t>(positions) * d;
    m_pool.parallelFor(c.decoderHeads, [&](int h) {
        std::uint16_t* const keys = keyPanels + h * crossKeysPerHead();
        std::uint16_t* const valuesByColumn = valuePanels + h * crossValuesPerHead();
        // Zeroing first makes the padding rows beyond audioContext, or the columns beyond headDim,
        // add nothing to the panel products.
        std::fill_n(keys, crossKeysPerHead(), std::uint16_t{0});
        std::fill_n(valuesByColumn, crossValuesPerHead(), std::uint16_t{0});
        for (int j = 0; j < positions; ++j) {
            const std::size_t from = static_cast<std::size_t>(j) * d + static_cast<std::size_t>(h) * headDim;
            // Key j goes to panel j / panelRows and row j % panelRows, and its elements are
            // panelRows apart. Within a panel, element i of all its keys is therefore contiguous.
            std::uint16_t* key = keys + static_cast<std::size_t>(j / panelRows) * headDim * panelRows + j % panelRows;
            for (int i = 0; i < headDim; ++i)
                key[i * panelRows] = halves[from + i];
            for (int i = 0; i < headDim; ++i)
                valuesByColumn[(static_cast<std::size_t>(i / panelRows) * positions + j) * panelRows + i % panelRows]
                    = values[from + i];
        }
    });
}

void Decoder::feed(std::span<const int> tokens)
{
    const ModelConfig& c = m_weights.config;
    const int d = c.width;
    const int count = static_cast<int>(tokens.size());
    const int first = m_length;
    // These checks throw before m_length or m_fed change, though rows already written to m_hidden
    // may be overwritten.
    if (count == 0) throw Error("Nothing to decode");
    if (first + count > c.textContext)
        throw Error("The decoder's context of " + std::to_string(c.textContext) + " tokens is full");
    for (int i = 0; i < count; ++i) {
        if (tokens[i] < 0 || tokens[i] >= c.vocabulary) throw Error("Token " + std::to_string(tokens[i]) + " is not in the vocabulary");
        const std::size_t offset = static_cast<std::size_t>(tokens[i]) * d;
        const float* position = m_weights.decoderPositions + static_cast<std::size_t>(first + i) * d;
        float* row = m_hidden.data() + static_cast<std::size_t>(i) * d;
        // Without a separate token embedding, the token's row is read out of the logits weights'
        // panels.
        if (m_weights.tokenEmbedding)
            std::copy_n(m_weights.tokenEmbedding + offset, d, row);
        else
            kernels::panelRow(m_weights.logits, tokens[i], row);
        // Adds the learned embedding of position first + i, so the new tokens continue where the
        // cache left off.
        kernels::add(row, position, static_cast<std::size_t>(d));
    }
    for (int l = 0; l < c.decoderLayers; ++l) {
        const DecoderLayer& layer = m_weights.decoder[l];
        // Each of the three sublayers norms m_hidden into m_normed, and its output is added back
        // onto m_hidden as the residual.
        kernels::layerNorm(m_hidden.data(), m_normed.data(), count, d, layer.attnNorm, m_pool);
        selfAttention(layer.attn, l, first, count);

        kernels::layerNorm(m_hidden.data(), m_normed.data(), count, d, layer.crossNorm, m_pool);
        crossAttention(layer.cross, l, count);

        kernels::layerNorm(m_hidden.data(), m_normed.data(), count, d, layer.mlpNorm, m_pool);
        kernels::feedForward(m_kernels, layer.fc1, layer.fc2, m_normed.data(), count, m_wide.data(), m_hidden.data(), m_pool);
    }
    // The final norm goes into m_normed, which logits() reads; m_hidden keeps the rows before this
    // norm.
    kernels::layerNorm(m_hidden.data(), m_normed.data(), count, d, m_weights.decoderNorm, m_pool);
    m_length += count;
    // Only this feed's rows have outputs, so logits(index) accepts 0 through count - 1.
    m_fed = count;
}

const float* Decoder::logits(int index)
{
    if (index < 0 || index >= m_fed) throw Error("No decoder output at that position");
    // Multiplies one row by the vocabulary matrix on demand, so callers pay only for the positions
    // they score.
    kernels::linear(m_kernels, m_weights.logits, m_normed.data() + static_cast<std::size_t>(index) * m_weights.config.width, 1,
                                    m_logits.data(), m_pool);
    return m_logits.data();
}

void Decoder::selfAttention(const Attention& attn, int layer, int first, int count)
{
    const int capacity = m_weights.config.textContext;
    float* const keys = m_rows.data();
    // The count value rows follow the count key rows in m_rows.
    float* const values = keys + static_cast<std::size_t>(count) * m_weights.config.width;
    kernels::linear(m_kernels, {{attn.q, m_q.data()}, {attn.k, keys}, {attn.v, values}}, m_normed.data(), count, m_pool);
    // The new keys and values are stored at positions first onward before attend() reads them, so
    // each new token can attend to itself.
    toHeads(keys, count, first, capacity, m_selfK[layer].data());
    toHeads(values, count, first, capacity, m_selfV[layer].data());
    // Causal: token i of this feed sees first + i + 1 cached positions.
    attend(m_selfK[layer].data(), m_selfV[layer].data(), capacity, count, first, true);
    // Then::add adds the output projection onto m_hidden as the residual.
    kernels::linear(m_kernels, {{attn.o, m_hidden.data(), kernels::Then::add}}, m_attended.data(), count, m_pool);
}

void Decoder::crossAttention(const Attention& attn, int layer, int count)
{
    kernels::linear(m_kernels, attn.q, m_normed.data(), count, m_q.data(), m_pool);
    const ModelConfig& c = m_weights.config;
    const int d = c.width;
    const int headDim = d / c.decoderHeads;
    const int keys = c.audioContext;
    const int heads = c.decoderHeads;
    const std::size_t stride = m_scores.size() / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    // Each head's keys in parts and its values in panels of columns, so a step has
    // work for every thread even with fewer heads than threads.
    const int panels = (keys + panelRows - 1) / panelRows;
    // Splits each head's keys into parts so there are about twice as many tasks as pool threads,
    // capped by the number of panels. For example, 8 threads and 6 heads give (16 + 5) / 6 = 3
    // parts per head, or 18 tasks.
    const int parts = std::min(panels, (2 * m_pool.size() + heads - 1) / heads);
    const int columnPanels = (headDim + panelRows - 1) / panelRows;
    const std::uint16_t* const keyPanels = m_crossK[layer].data();
    const std::uint16_t* const valuePanels = m_crossV[layer].data();
    for (int i = 0; i < count; ++i) {
        const float* const q = m_q.data() + static_cast<std::size_t>(i) * d;
        float* const out = m_attended.data() + static_cast<std::size_t>(i) * d;
        m_pool.parallelFor(heads * parts, [&](int task) {
            const int h = task / parts, part = task % parts;
            // Part boundaries fall on whole panels. The end is clipped to keys, so padded
            // positions are never scored.
            const int from = panels * part / parts * panelRows;
            const int to = std::min(keys, panels * (part + 1) / parts * panelRows);
            // Each part writes at its own offset in the head's row, so together the parts fill one
            // contiguous row for the softmax.
            float* const scores = m_scores.data() + h * stride + from;
            kernels::panelDots(m_kernels, keyPanels + h * crossKeysPerHead() + static_cast<std::size_t>(from) * headDim, headDim,
                               to - from, q + h * headDim, scores);
            for (int j = 0; j < to - from; ++j)
                scores[j] *= scale;
        });
        // Each head's row, made of all its parts, is normalized over all audioContext keys.
        m_pool.parallelFor(heads, [&](int h) { kernels::softmax(m_kernels, m_scores.data() + h * stride, keys); });
        m_pool.parallelFor(heads * columnPanels, [&](int task) {
            const int h = task / columnPanels, panel = task % columnPanels;
            const int first = panel * panelRows;
            // Each task multiplies one column panel by the head's probabilities to produce up to
            // panelRows outputs. The last panel is clipped to headDim - first.
            kernels::panelDots(m_kernels, valuePanels + h * crossValuesPerHead() + static_cast<std::size_t>(first) * keys, keys,
                               std::min(panelRows, headDim - first), m_scores.data() + h * stride,
                               out + h * headDim + first);
        });
    }
    kernels::linear(m_kernels, {{attn.o, m_hidden.data(), kernels::Then::add}}, m_attended.data(), count, m_pool);
}

void Decoder::attend(const float* keys, const float* values, int capacity, int count, int before, bool causal)
{
    const int d = m_weights.config.width;
    const int heads = m_weights.config.decoderHeads;
    const int headDim = d / heads;
    const std::size_t stride = m_scores.size() / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    m_pool.parallelFor(heads, [&](int h) {
        float* scores = m_scores.data() + h * stride;
        const std::size_t head = static_cast<std::size_t>(h) * capacity * headDim;
        for (int i = 0; i < count; ++i) {
            // Non-causal attention sees only the keys stored before this feed.
            const int seen = causal ? before + i + 1 : before;
            kernels::rowDots(m_kernels, keys + head, seen, headDim, m_q.data() + static_cast<std::size_t>(i) * d + h * headDim,
                             scores);
            for (int j = 0; j < seen; ++j)
                scores[j] *= scale;
            kernels::softmax(m_kernels, scores, seen);
            // Writes the probability-weighted sum of the first seen value rows into this token's
            // slice of m_attended for head h.
            kernels::weightedRows(m_kernels, values + head, seen, headDim, scores,
                                  m_attended.data() + static_cast<std::size_t>(i) * d + h * headDim);
        }
    });
}

}

#include "engines/whisper/Decoder.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Whisper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace whisper {

Decoder::Decoder(const Weights& weights, ThreadPool& pool) : weights_(weights), pool_(pool)
{
    kernels::useSingleThreadedBlas();
    const ModelConfig& c = weights.config;
    const std::size_t d = c.width;
    const std::size_t context = c.textContext;
    for (int i = 0; i < c.decoderLayers; ++i) {
        selfK_.emplace_back(context * d);
        selfV_.emplace_back(context * d);
        crossK_.emplace_back(static_cast<std::size_t>(c.audioContext) * d);
        crossV_.emplace_back(static_cast<std::size_t>(c.audioContext) * d);
    }
    for (auto* buffer : {&hidden_, &normed_, &q_, &attended_})
        buffer->resize(context * d);
    rows_.resize(2 * std::max<std::size_t>(context, c.audioContext) * d);  // keys, then values
    wide_.resize(context * c.decoderFfn);
    scores_.resize(static_cast<std::size_t>(c.decoderHeads) * std::max(c.audioContext, c.textContext));
    logits_.resize(c.vocabulary);
}

void Decoder::setAudio(const float* encoded)
{
    const int positions = weights_.config.audioContext;
    for (std::size_t i = 0; i < weights_.decoder.size(); ++i) {
        const Attention& cross = weights_.decoder[i].cross;
        float* const keys = rows_.data();
        float* const values = keys + static_cast<std::size_t>(positions) * weights_.config.width;
        kernels::linear({{cross.k, keys}, {cross.v, values}}, encoded, positions, pool_);
        toHeads(keys, positions, 0, positions, crossK_[i].data());
        toHeads(values, positions, 0, positions, crossV_[i].data());
    }
    length_ = 0;
}

namespace {

void store(const float* from, int count, float* to) { std::copy_n(from, count, to); }
void store(const float* from, int count, std::uint16_t* to) { kernels::toHalves(from, to, static_cast<std::size_t>(count)); }

}

template <class Element>
void Decoder::toHeads(const float* rows, int count, int first, int capacity, Element* heads)
{
    const int d = weights_.config.width;
    const int headDim = d / weights_.config.decoderHeads;
    pool_.parallelRanges(static_cast<std::size_t>(count), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (int h = 0; h < weights_.config.decoderHeads; ++h)
                store(rows + r * d + h * headDim, headDim,
                      heads + ((static_cast<std::size_t>(h) * capacity) + first + r) * headDim);
    });
}

void Decoder::feed(std::span<const int> tokens)
{
    const ModelConfig& c = weights_.config;
    const int d = c.width;
    const int count = static_cast<int>(tokens.size());
    const int first = length_;
    if (count == 0) throw Error("Nothing to decode");
    if (first + count > c.textContext)
        throw Error("The decoder's context of " + std::to_string(c.textContext) + " tokens is full");
    for (int i = 0; i < count; ++i) {
        if (tokens[i] < 0 || tokens[i] >= c.vocabulary) throw Error("Token " + std::to_string(tokens[i]) + " is not in the vocabulary");
        const std::size_t offset = static_cast<std::size_t>(tokens[i]) * d;
        const float* position = weights_.decoderPositions + static_cast<std::size_t>(first + i) * d;
        float* row = hidden_.data() + static_cast<std::size_t>(i) * d;
        if (weights_.tokenEmbedding)
            std::copy_n(weights_.tokenEmbedding + offset, d, row);
        else
            kernels::toFloats(weights_.tokenEmbeddingHalf + offset, row, static_cast<std::size_t>(d));
        kernels::add(row, position, static_cast<std::size_t>(d));
    }
    for (int l = 0; l < c.decoderLayers; ++l) {
        const DecoderLayer& layer = weights_.decoder[l];
        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.attnNorm, pool_);
        selfAttention(layer.attn, l, first, count);

        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.crossNorm, pool_);
        crossAttention(layer.cross, l, count);

        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.mlpNorm, pool_);
        kernels::feedForward(layer.fc1, layer.fc2, normed_.data(), count, wide_.data(), hidden_.data(), pool_);
    }
    kernels::layerNorm(hidden_.data(), normed_.data(), count, d, weights_.decoderNorm, pool_);
    length_ += count;
    fed_ = count;
}

const float* Decoder::logits(int index)
{
    if (index < 0 || index >= fed_) throw Error("No decoder output at that position");
    kernels::linear(weights_.logits, normed_.data() + static_cast<std::size_t>(index) * weights_.config.width, 1,
                                    logits_.data(), pool_);
    return logits_.data();
}

void Decoder::selfAttention(const Attention& attn, int layer, int first, int count)
{
    const int capacity = weights_.config.textContext;
    float* const keys = rows_.data();
    float* const values = keys + static_cast<std::size_t>(count) * weights_.config.width;
    kernels::linear({{attn.q, q_.data()}, {attn.k, keys}, {attn.v, values}}, normed_.data(), count, pool_);
    toHeads(keys, count, first, capacity, selfK_[layer].data());
    toHeads(values, count, first, capacity, selfV_[layer].data());
    attend(selfK_[layer].data(), selfV_[layer].data(), capacity, count, first, true);
    kernels::linear({{attn.o, hidden_.data(), kernels::Then::add}}, attended_.data(), count, pool_);
}

void Decoder::crossAttention(const Attention& attn, int layer, int count)
{
    kernels::linear(attn.q, normed_.data(), count, q_.data(), pool_);
    const int keys = weights_.config.audioContext;
    attend(crossK_[layer].data(), crossV_[layer].data(), keys, count, keys, false);
    kernels::linear({{attn.o, hidden_.data(), kernels::Then::add}}, attended_.data(), count, pool_);
}

template <class Element>
void Decoder::attend(const Element* keys, const Element* values, int capacity, int count, int before, bool causal)
{
    const int d = weights_.config.width;
    const int heads = weights_.config.decoderHeads;
    const int headDim = d / heads;
    const std::size_t stride = scores_.size() / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    pool_.parallelFor(heads, [&](int h) {
        float* scores = scores_.data() + h * stride;
        const std::size_t head = static_cast<std::size_t>(h) * capacity * headDim;
        for (int i = 0; i < count; ++i) {
            const int seen = causal ? before + i + 1 : before;
            kernels::rowDots(keys + head, seen, headDim, q_.data() + static_cast<std::size_t>(i) * d + h * headDim,
                             scores);
            for (int j = 0; j < seen; ++j)
                scores[j] *= scale;
            kernels::softmax(scores, seen);
            kernels::weightedRows(values + head, seen, headDim, scores,
                                  attended_.data() + static_cast<std::size_t>(i) * d + h * headDim);
        }
    });
}

}

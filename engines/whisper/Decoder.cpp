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
    const ModelConfig& c = weights.config;
    const std::size_t d = c.width;
    const std::size_t context = c.textContext;
    for (int i = 0; i < c.decoderLayers; ++i) {
        selfK_.emplace_back(context * d);
        selfV_.emplace_back(context * d);
        crossK_.emplace_back(static_cast<std::size_t>(c.audioContext) * d);
        crossV_.emplace_back(static_cast<std::size_t>(c.audioContext) * d);
    }
    for (auto* buffer : {&hidden_, &normed_, &q_, &attended_, &projected_}) buffer->resize(context * d);
    wide_.resize(context * c.decoderFfn);
    scores_.resize(static_cast<std::size_t>(c.decoderHeads) * std::max(c.audioContext, c.textContext));
    logits_.resize(c.vocabulary);
}

void Decoder::setAudio(const float* encoded)
{
    for (std::size_t i = 0; i < weights_.decoder.size(); ++i) {
        const Attention& cross = weights_.decoder[i].cross;
        kernels::linear(cross.k, encoded, weights_.config.audioContext, crossK_[i].data(), pool_);
        kernels::linear(cross.v, encoded, weights_.config.audioContext, crossV_[i].data(), pool_);
    }
    length_ = 0;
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
        const float* embedding = weights_.tokenEmbedding + static_cast<std::size_t>(tokens[i]) * d;
        const float* position = weights_.decoderPositions + static_cast<std::size_t>(first + i) * d;
        float* row = hidden_.data() + static_cast<std::size_t>(i) * d;
        for (int j = 0; j < d; ++j) row[j] = embedding[j] + position[j];
    }
    const std::size_t size = static_cast<std::size_t>(count) * d;
    for (int l = 0; l < c.decoderLayers; ++l) {
        const DecoderLayer& layer = weights_.decoder[l];
        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.attnNorm, pool_);
        selfAttention(layer.attn, l, first, count);
        kernels::add(hidden_.data(), projected_.data(), size);

        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.crossNorm, pool_);
        crossAttention(layer.cross, l, count);
        kernels::add(hidden_.data(), projected_.data(), size);

        kernels::layerNorm(hidden_.data(), normed_.data(), count, d, layer.mlpNorm, pool_);
        kernels::linear(layer.fc1, normed_.data(), count, wide_.data(), pool_);
        kernels::gelu(wide_.data(), static_cast<std::size_t>(count) * c.decoderFfn, pool_);
        kernels::linear(layer.fc2, wide_.data(), count, projected_.data(), pool_);
        kernels::add(hidden_.data(), projected_.data(), size);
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
    const std::size_t offset = static_cast<std::size_t>(first) * weights_.config.width;
    kernels::linear(attn.q, normed_.data(), count, q_.data(), pool_);
    kernels::linear(attn.k, normed_.data(), count, selfK_[layer].data() + offset, pool_);
    kernels::linear(attn.v, normed_.data(), count, selfV_[layer].data() + offset, pool_);
    attend(selfK_[layer].data(), selfV_[layer].data(), count, [first](int i) { return first + i + 1; });
    kernels::linear(attn.o, attended_.data(), count, projected_.data(), pool_);
}

void Decoder::crossAttention(const Attention& attn, int layer, int count)
{
    kernels::linear(attn.q, normed_.data(), count, q_.data(), pool_);
    const int keys = weights_.config.audioContext;
    attend(crossK_[layer].data(), crossV_[layer].data(), count, [keys](int) { return keys; });
    kernels::linear(attn.o, attended_.data(), count, projected_.data(), pool_);
}

void Decoder::attend(const float* keys, const float* values, int count, const std::function<int(int)>& visible)
{
    const int d = weights_.config.width;
    const int heads = weights_.config.decoderHeads;
    const int headDim = d / heads;
    const std::size_t stride = scores_.size() / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    pool_.parallelFor(heads, [&](int h) {
        float* scores = scores_.data() + h * stride;
        for (int i = 0; i < count; ++i) {
            const float* query = q_.data() + static_cast<std::size_t>(i) * d + h * headDim;
            const int seen = visible(i);
            for (int j = 0; j < seen; ++j)
                scores[j] = kernels::dot(query, keys + static_cast<std::size_t>(j) * d + h * headDim, headDim) * scale;
            kernels::softmax(scores, seen);
            float* out = attended_.data() + static_cast<std::size_t>(i) * d + h * headDim;
            std::fill(out, out + headDim, 0.0f);
            for (int j = 0; j < seen; ++j)
                kernels::axpy(scores[j], values + static_cast<std::size_t>(j) * d + h * headDim, out, headDim);
        }
    });
}

}

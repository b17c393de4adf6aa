#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

#include <cstdint>
#include <span>
#include <vector>

namespace whisper {

using engines::ThreadPool;

// The text decoder with a self-attention key/value cache. setAudio() computes the
// cross-attention keys and values of a window once; every decode attempt on that
// window then reset()s and feeds tokens. Those cross-attention keys and values are
// kept in float16: every step reads them all, and half the bytes is most of the
// step's time on a memory-bound CPU. All buffers are sized at construction, so
// a step allocates nothing. Throws whisper::Error past the text context or for an
// id outside the vocabulary. One caller at a time.
class Decoder {
public:
    // `kernels` is the model's own set; it must outlive this.
    Decoder(const Weights& weights, const kernels::KernelSet& kernels, ThreadPool& pool);

    void setAudio(const float* encoded);  // [audioContext, width]
    void reset() { m_length = 0; }
    int length() const { return m_length; }
    const kernels::KernelSet& kernels() const { return m_kernels; }

    // Appends the tokens to the cache; afterwards logits(i) scores the i-th of them.
    void feed(std::span<const int> tokens);
    // Vocabulary logits after the i-th token of the last feed(); valid until the next call.
    const float* logits(int index);

private:
    void selfAttention(const Attention& attn, int layer, int first, int count);
    void crossAttention(const Attention& attn, int layer, int count);
    // Per head and query row i: softmax(q·kᵀ/√d) v over the first `before` keys,
    // plus i + 1 when causal (a new token sees itself and those fed before it).
    // Keys and values are stored per head: [heads][capacity][head width].
    void attend(const float* keys, const float* values, int capacity, int count, int before, bool causal);
    // Rows [0, count) of `rows` into per-head storage at [first, first + count).
    void toHeads(const float* rows, int count, int first, int capacity, float* heads);
    // A window's cross-attention keys, then values ([audioContext, width] each), in
    // float16 panels per head: the keys as they are, the values transposed, so
    // both the scores and the weighted values are products with one row.
    void toCrossPanels(const float* keysThenValues, std::uint16_t* keyPanels, std::uint16_t* valuePanels);
    std::size_t crossKeysPerHead() const;
    std::size_t crossValuesPerHead() const;

    const Weights& m_weights;
    const kernels::KernelSet& m_kernels;
    ThreadPool& m_pool;
    int m_length = 0;
    int m_fed = 0;
    std::vector<std::vector<float>> m_selfK, m_selfV;
    std::vector<std::vector<std::uint16_t>> m_crossK, m_crossV;
    std::vector<float> m_hidden, m_normed, m_q, m_attended, m_wide, m_scores, m_logits, m_rows;
    std::vector<std::uint16_t> m_halves;  // a window's cross-attention keys and values on their way to panels
};

}

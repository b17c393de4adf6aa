#pragma once

#include <cstddef>
#include <cstdint>

namespace llm {

// Causal attention of a block of consecutive tokens' query heads that share one
// key-value head, over the bf16 cache of that head (which already holds the
// block's own keys and values). Query head j of token t is at
// queries + t * stride + j * dim; its output goes to the same place in `out`.
struct AttentionBlock {
    const float* queries;
    float* out;
    std::size_t stride;
    const std::uint16_t* keys;   // [position][dim]
    const std::uint16_t* values; // [position][dim]
    int tokens;
    int heads; // query heads per key-value head
    int dim;
    int firstPosition; // of the block's first token
    float scale;
};

// Heads wider than this are refused when the model loads.
constexpr int maxAttentionDim = 256;
// Query heads per key-value head beyond this are refused when the model loads.
constexpr int maxQueriesPerKeyHead = 16;
// A block holds at most this many query rows (tokens × heads): each chunk of
// keys, converted to floats once, serves them all.
constexpr int maxAttentionRows = 64;

// One variant per instruction set; each kernel set (Kernels.h) names the one
// its processor runs. Any thread.
using AttentionKernel = void (*)(const AttentionBlock&);
void attendAvx512(const AttentionBlock& block);
void attendAvx2(const AttentionBlock& block);
void attendPortable(const AttentionBlock& block);

} // namespace llm

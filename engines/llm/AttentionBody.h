// Blocked causal attention written once over GCC vectors of `lanes` floats,
// which each including file sets (with its processor target) before including
// this: every query row of a block meets a chunk of keys while the chunk,
// converted to floats, sits in the L1 cache; softmax runs online per row with
// vectorised exponentials (the engines' shared ones), so no buffer grows with
// the context.
#pragma once

#include "engines/common/FloatVectors.h"
#include "engines/llm/Attention.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace llm {
// Internal linkage on purpose: each attention file compiles this body under its
// own processor target, and the copies must not be merged by the linker.
namespace {
using Vectors = engines::FloatVectors<lanes>;
using Floats = Vectors::Floats;
using Ints = Vectors::Ints;
using Bits = std::uint16_t __attribute__((vector_size(lanes * 2)));

constexpr int keysPerChunk = 32;
constexpr int chunkVectors = keysPerChunk / lanes;
constexpr int maxDimVectors = maxAttentionDim / lanes;

inline Floats bf16ToFloats(const std::uint16_t* at)
{
    Bits bits;
    std::memcpy(&bits, at, sizeof bits);
    return std::bit_cast<Floats>(__builtin_convertvector(bits, Ints) << 16);
}

// Transposes a square of `lanes` vectors in place, in log2(lanes) rounds of
// exchanges between pairs of vectors: in the round of width w, vector i (with
// bit w clear) swaps its lanes that have bit w set with the lanes of vector
// i + w that have it clear. Each exchange is one two-vector shuffle.
template <int Width, std::size_t... J>
inline void exchange(Floats& a, Floats& b, std::index_sequence<J...>)
{
    const Floats low = __builtin_shufflevector(a, b, ((J & Width) ? lanes + J - Width : J)...);
    const Floats high = __builtin_shufflevector(a, b, ((J & Width) ? lanes + J : J + Width)...);
    a = low;
    b = high;
}

template <int Width = lanes / 2>
inline void transpose(Floats (&square)[lanes])
{
    if constexpr (Width > 0) {
        for (int i = 0; i < lanes; ++i) {
            if (!(i & Width))
                exchange<Width>(square[i], square[i + Width], std::make_index_sequence<lanes>());
        }
        transpose<Width / 2>(square);
    }
}

// One query row's running softmax: its largest score so far, the sum of its
// weights and its weighted sum of values.
struct Row {
    alignas(64) float query[maxAttentionDim]; // scaled, zero past the head's width
    Floats out[maxDimVectors];
    float largest;
    float total;
    int position;
};

// Rows that meet a chunk together share each load of its keys and values.
// AVX2's sixteen registers hold three rows' sums, enough independent sums to
// keep both multiply-add units busy; AVX-512 takes four, SSE2 one.
constexpr int rowsPerStep = lanes == 8 ? 3 : std::max(1, 8 / chunkVectors);

// Adds the first `keys` values of a chunk, weighted, to output vectors
// [v0, v0 + Width) of each row. A width fixed when compiling keeps the sums in
// registers.
template <int Rows, int Width>
void addWeightedValues(Row* rows, const float (*weights)[keysPerChunk], const float (*values)[maxAttentionDim], int keys,
                       int v0)
{
    Floats sums[Rows][Width];
    for (int r = 0; r < Rows; ++r) {
        for (int j = 0; j < Width; ++j)
            sums[r][j] = rows[r].out[v0 + j];
    }
    for (int k = 0; k < keys; ++k) {
        for (int j = 0; j < Width; ++j) {
            const Floats value = Vectors::load(&values[k][(v0 + j) * lanes]);
            for (int r = 0; r < Rows; ++r)
                sums[r][j] += weights[r][k] * value;
        }
    }
    for (int r = 0; r < Rows; ++r) {
        for (int j = 0; j < Width; ++j)
            rows[r].out[v0 + j] = sums[r][j];
    }
}

template <int Rows>
void attendChunk(Row* rows, const float (*keys)[keysPerChunk], const float (*values)[maxAttentionDim], int c, int n,
                 int dimVectors)
{
    int seen[Rows], most = 0;
    for (int r = 0; r < Rows; ++r) {
        seen[r] = std::min(n, rows[r].position + 1 - c); // causal: keys up to its own position
        most = std::max(most, seen[r]);
    }
    if (most <= 0)
        return;
    Floats scores[Rows][chunkVectors] = {};
    for (int d = 0; d < dimVectors * lanes; ++d) {
        for (int s = 0; s < chunkVectors; ++s) {
            const Floats key = Vectors::load(&keys[d][s * lanes]);
            for (int r = 0; r < Rows; ++r)
                scores[r][s] += rows[r].query[d] * key;
        }
    }
    alignas(64) float weights[Rows][keysPerChunk];
    for (int r = 0; r < Rows; ++r) {
        Row& row = rows[r];
        if (seen[r] <= 0) { // the row's own position comes before this chunk
            std::fill_n(weights[r], keysPerChunk, 0.0f);
            continue;
        }
        float chunkLargest = -std::numeric_limits<float>::infinity();
        const bool masked = seen[r] < keysPerChunk; // the chunk holds keys past the row's own position
        for (int s = 0; s < chunkVectors; ++s) {
            for (int i = 0; masked && i < lanes; ++i) {
                if (s * lanes + i >= seen[r])
                    scores[r][s][i] = -std::numeric_limits<float>::infinity();
            }
            chunkLargest = std::max(chunkLargest, Vectors::largestOf(scores[r][s]));
        }
        if (chunkLargest > row.largest) {
            const float factor = Vectors::exponential(Vectors::splat(row.largest - chunkLargest))[0];
            row.total *= factor;
            for (int v = 0; v < dimVectors; ++v)
                row.out[v] *= factor;
            row.largest = chunkLargest;
        }
        Floats chunkTotal{};
        for (int s = 0; s < chunkVectors; ++s) {
            const Floats e = Vectors::exponential(scores[r][s] - row.largest);
            chunkTotal += e;
            Vectors::store(weights[r] + s * lanes, e);
        }
        row.total += Vectors::sumOf(chunkTotal);
    }
    // Four vectors of the output at a time keep every row's sums in registers.
    constexpr int outVectors = 4;
    int v0 = 0;
    for (; v0 + outVectors <= dimVectors; v0 += outVectors)
        addWeightedValues<Rows, outVectors>(rows, weights, values, most, v0);
    for (; v0 < dimVectors; ++v0)
        addWeightedValues<Rows, 1>(rows, weights, values, most, v0);
}

// Keys [c, c + keysPerChunk) of a head whose width fills whole vectors, as
// floats with one dimension per row, square by square of vectors: one at a
// time through single lanes would take several times as long as scoring them
// against a decoded token's few query rows. Past the last of the n visible
// keys the chunk repeats it.
void transposeKeys(const std::uint16_t* cache, int c, int n, int dim, float (*keys)[keysPerChunk])
{
    for (int k0 = 0; k0 < keysPerChunk; k0 += lanes) {
        for (int d0 = 0; d0 < dim; d0 += lanes) {
            Floats square[lanes];
            for (int j = 0; j < lanes; ++j)
                square[j] = bf16ToFloats(cache + std::size_t(c + std::min(k0 + j, n - 1)) * dim + d0);
            transpose(square);
            for (int i = 0; i < lanes; ++i)
                Vectors::store(&keys[d0 + i][k0], square[i]);
        }
    }
}

void attendBlock(const AttentionBlock& block)
{
    const int dimVectors = (block.dim + lanes - 1) / lanes;
    const int rowCount = block.tokens * block.heads;
    // Rows live on the stack: the block is bounded by the caller to fit.
    Row rows[maxAttentionRows];
    for (int r = 0; r < rowCount; ++r) {
        Row& row = rows[r];
        const int t = r / block.heads, j = r % block.heads;
        const float* query = block.queries + std::size_t(t) * block.stride + std::size_t(j) * block.dim;
        for (int d = 0; d < dimVectors * lanes; ++d)
            row.query[d] = d < block.dim ? query[d] * block.scale : 0.0f;
        for (int v = 0; v < dimVectors; ++v)
            row.out[v] = Floats{};
        row.largest = -std::numeric_limits<float>::infinity();
        row.total = 0;
        row.position = block.firstPosition + t;
    }

    const int visible = block.firstPosition + block.tokens;
    alignas(64) float keys[maxAttentionDim][keysPerChunk];   // transposed: a vector holds one dimension of several keys
    alignas(64) float values[keysPerChunk][maxAttentionDim]; // a vector holds several dimensions of one key
    for (int c = 0; c < visible; c += keysPerChunk) {
        const int n = std::min(keysPerChunk, visible - c);
        if (block.dim % lanes == 0)
            transposeKeys(block.keys, c, n, block.dim, keys);
        for (int k = 0; k < keysPerChunk; ++k) {
            // Past the last visible key the chunk repeats it; those scores are masked.
            const std::size_t at = std::size_t(c + std::min(k, n - 1)) * block.dim;
            if (block.dim % lanes == 0) {
                for (int v = 0; v < dimVectors; ++v)
                    Vectors::store(&values[k][v * lanes], bf16ToFloats(block.values + at + v * lanes));
            } else {
                for (int d = 0; d < block.dim; ++d)
                    keys[d][k] = std::bit_cast<float>(std::uint32_t(block.keys[at + d]) << 16);
                for (int d = 0; d < dimVectors * lanes; ++d)
                    values[k][d] = d < block.dim ? std::bit_cast<float>(std::uint32_t(block.values[at + d]) << 16) : 0.0f;
            }
        }
        for (int d = block.dim; d < dimVectors * lanes; ++d)
            std::fill_n(keys[d], keysPerChunk, 0.0f);
        int r = 0;
        for (; r + rowsPerStep <= rowCount; r += rowsPerStep)
            attendChunk<rowsPerStep>(rows + r, keys, values, c, n, dimVectors);
        for (; r < rowCount; ++r)
            attendChunk<1>(rows + r, keys, values, c, n, dimVectors);
    }
    for (int r = 0; r < rowCount; ++r) {
        const Row& row = rows[r];
        const int t = r / block.heads, j = r % block.heads;
        alignas(64) float padded[maxAttentionDim];
        for (int v = 0; v < dimVectors; ++v)
            Vectors::store(padded + v * lanes, row.out[v] * (1.0f / row.total));
        std::memcpy(block.out + std::size_t(t) * block.stride + std::size_t(j) * block.dim, padded,
                    sizeof(float) * std::size_t(block.dim));
    }
}
} // namespace
} // namespace llm

// The AVX2 4-bit matrix product over tiled weights, shared by the kernel files
// that differ only in how they add byte products into a lane: `Dot` isolates a
// run's high nibbles, adds products of weights and inputs into a lane's sums,
// and combines a group's low and high sums into 32-bit dot products. Include it
// after the file's own `#pragma GCC target`: only code compiled for that target
// may run it.
#pragma once

#include "engines/common/Float16Vectors.h"
#include "engines/llm/Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace llm {
// Internal linkage on purpose: each kernel file compiles this body under its own
// processor target, and the copies must not be merged by the linker.
namespace {
// A register holds eight rows, half a block of tiles.
constexpr int rowsPerHalf = tileRows / 2;

inline __m256i broadcast4(const std::int8_t* at)
{
    std::int32_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return _mm256_set1_epi32(bytes);
}

// Left alone, GCC regroups a group's sums and works out all its products
// first, which spills them; an empty statement that takes the sums after each
// run keeps the additions in order.
inline void keepSumsInRegisters(__m256i (&low)[2], __m256i (&high)[2])
{
    __asm__("" : "+x"(low[0]), "+x"(high[0]), "+x"(low[1]), "+x"(high[1]));
}

// One group's integer dot products of a half block's rows with one input,
// scaled and added with the bias term (bias times the sum of the group's
// rounded inputs).
inline __m256 addGroup(__m256 acc, __m256i dot, __m256 scale, __m256 bias, const QuantizedActivations& input,
                       int token, int group)
{
    const std::size_t at = std::size_t(token) * std::size_t(input.cols / 64) + std::size_t(group);
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_mul_ps(scale, _mm256_set1_ps(input.steps[at])), acc);
    return _mm256_fmadd_ps(bias, _mm256_set1_ps(input.sums[at]), acc);
}

inline __m256 halfScales(const std::byte* tile, int half)
{
    return engines::loadBf16x8(tile + tileRows * 32 + half * 16);
}

inline __m256 halfBiases(const std::byte* tile, int half)
{
    return engines::loadBf16x8(tile + tileRows * 34 + half * 16);
}

// One whole block of tiles against one input, unpacking the weights as they
// stream in: decoding's pass, which memory bounds. Lane i of a register is row
// i of its half. Writes only the block's rows [from, to): a neighbouring part
// may be writing the others.
template <typename Dot>
void streamPass(const QuantizedMatrix& w, int block, const QuantizedActivations& input, int from, int to, float* out)
{
    const int groups = w.groups();
    const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
    const __m256i lowMask = _mm256_set1_epi8(0x0f);
    __m256 acc[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int g = 0; g < groups; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        __m256i low[2] = {}, high[2] = {};
        for (int run = 0; run < 8; ++run) {
            const __m256i lowInputs = broadcast4(input.values + g * 64 + run * 8);
            const __m256i highInputs = broadcast4(input.values + g * 64 + run * 8 + 4);
            for (int h = 0; h < 2; ++h) {
                const __m256i packed = _mm256_load_si256(reinterpret_cast<const __m256i*>(tile + run * 64 + h * 32));
                low[h] = Dot::add(low[h], _mm256_and_si256(packed, lowMask), lowInputs);
                high[h] = Dot::add(high[h], Dot::highNibbles(packed), highInputs);
            }
            keepSumsInRegisters(low, high);
        }
        for (int h = 0; h < 2; ++h)
            acc[h] = addGroup(acc[h], Dot::dot(low[h], high[h]), halfScales(tile, h), halfBiases(tile, h), input, 0, g);
    }
    alignas(32) float sums[tileRows];
    _mm256_store_ps(sums, acc[0]);
    _mm256_store_ps(sums + rowsPerHalf, acc[1]);
    std::memcpy(out + std::size_t(block) * tileRows + from, sums + from, sizeof(float) * std::size_t(to - from));
}

// A chunk of a block's groups unpacked to one byte per weight, so that every
// input of a prefill block reads them with plain loads instead of unpacking
// them again: per group, run and half, the low nibbles' 32 bytes, then the high
// ones'; the scales and biases as floats. 32 groups fit the L1 cache.
constexpr int unpackedGroups = 32;
struct UnpackedChunk {
    __m256i weights[unpackedGroups][8][2][2];
    __m256 scales[unpackedGroups][2];
    __m256 biases[unpackedGroups][2];
};

template <typename Dot>
void unpack(const std::byte* tiles, int groupCount, UnpackedChunk& chunk)
{
    const __m256i lowMask = _mm256_set1_epi8(0x0f);
    for (int g = 0; g < groupCount; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        for (int run = 0; run < 8; ++run) {
            for (int h = 0; h < 2; ++h) {
                const __m256i packed = _mm256_load_si256(reinterpret_cast<const __m256i*>(tile + run * 64 + h * 32));
                chunk.weights[g][run][h][0] = _mm256_and_si256(packed, lowMask);
                chunk.weights[g][run][h][1] = Dot::highNibbles(packed);
            }
        }
        for (int h = 0; h < 2; ++h) {
            chunk.scales[g][h] = halfScales(tile, h);
            chunk.biases[g][h] = halfBiases(tile, h);
        }
    }
}

// Groups [firstGroup, firstGroup + groupCount) of a block, unpacked in
// `chunk`, against one input, added to that input's sums of the block's rows.
template <typename Dot>
void chunkPass(const UnpackedChunk& chunk, int firstGroup, int groupCount, const QuantizedActivations& input, int token,
               float* sums)
{
    const std::int8_t* x = input.values + std::size_t(token) * input.cols;
    __m256 acc[2] = {_mm256_load_ps(sums), _mm256_load_ps(sums + rowsPerHalf)};
    for (int k = 0; k < groupCount; ++k) {
        const int g = firstGroup + k;
        __m256i low[2] = {}, high[2] = {};
        for (int run = 0; run < 8; ++run) {
            const __m256i lowInputs = broadcast4(x + g * 64 + run * 8);
            const __m256i highInputs = broadcast4(x + g * 64 + run * 8 + 4);
            for (int h = 0; h < 2; ++h) {
                low[h] = Dot::add(low[h], chunk.weights[k][run][h][0], lowInputs);
                high[h] = Dot::add(high[h], chunk.weights[k][run][h][1], highInputs);
            }
            keepSumsInRegisters(low, high);
        }
        for (int h = 0; h < 2; ++h)
            acc[h] = addGroup(acc[h], Dot::dot(low[h], high[h]), chunk.scales[k][h], chunk.biases[k][h], input, token, g);
    }
    _mm256_store_ps(sums, acc[0]);
    _mm256_store_ps(sums + rowsPerHalf, acc[1]);
}

template <typename Dot>
void tileMatmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                std::size_t outStride)
{
    const int groups = w.groups();
    if (input.tokens == 1) {
        for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block)
            streamPass<Dot>(w, block, input, std::max(rowBegin - block * tileRows, 0),
                            std::min(rowEnd - block * tileRows, tileRows), out);
        return;
    }
    // Inputs stay in the L2 cache while a block of them meets every row.
    constexpr int tokenBlock = 64;
    UnpackedChunk chunk;
    alignas(32) float sums[tokenBlock][tileRows];
    for (int first = 0; first < input.tokens; first += tokenBlock) {
        const int count = std::min(input.tokens - first, tokenBlock);
        for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
            const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
            std::memset(sums, 0, sizeof(sums[0]) * std::size_t(count));
            for (int g = 0; g < groups; g += unpackedGroups) {
                const int n = std::min(unpackedGroups, groups - g);
                unpack<Dot>(tiles + std::size_t(g) * tileGroupBytes, n, chunk);
                for (int t = 0; t < count; ++t)
                    chunkPass<Dot>(chunk, g, n, input, first + t, sums[t]);
            }
            const int from = std::max(rowBegin - block * tileRows, 0);
            const int to = std::min(rowEnd - block * tileRows, tileRows);
            for (int t = 0; t < count; ++t)
                std::memcpy(out + std::size_t(first + t) * outStride + std::size_t(block) * tileRows + from, sums[t] + from,
                            sizeof(float) * std::size_t(to - from));
        }
    }
}
} // namespace
} // namespace llm

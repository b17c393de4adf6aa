// The AVX-512 4-bit matrix product over tiled weights, shared by the kernel
// files that differ only in how they add byte products into a lane (`Dot`).
// Include it after the file's own `#pragma GCC target`: only code compiled for
// that target may run it.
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
constexpr int tokensPerPass = 8;

inline __m512i broadcast4(const std::int8_t* at)
{
    std::int32_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return _mm512_set1_epi32(bytes);
}

// One block of 16 rows against Tokens inputs: lane i of every register is row i.
// Per group, each token's integer sums run in Chains independent registers for
// the low nibbles and as many for the high ones, so a lone token does not wait
// on one chain's latency; Dot decides how the high nibble is isolated.
template <typename Dot, int Tokens>
void tilePass(const QuantizedMatrix& w, int block, const QuantizedActivations& input, int firstToken, __mmask16 rows,
              float* out, std::size_t outStride)
{
    constexpr int chains = Tokens == 1 ? 4 : 1;
    const int groups = w.groups();
    const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
    const __m512i lowMask = _mm512_set1_epi8(0x0f);
    __m512 acc[Tokens];
    for (int t = 0; t < Tokens; ++t)
        acc[t] = _mm512_setzero_ps();
    for (int g = 0; g < groups; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        __m512i low[Tokens][chains], high[Tokens][chains];
        for (int t = 0; t < Tokens; ++t) {
            for (int c = 0; c < chains; ++c)
                low[t][c] = high[t][c] = _mm512_setzero_si512();
        }
        for (int run = 0; run < 8; ++run) {
            const __m512i packed = _mm512_load_si512(tile + run * 64);
            const __m512i lowNibbles = _mm512_and_si512(packed, lowMask);
            const __m512i highNibbles = Dot::highNibbles(packed);
            const int c = run % chains;
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64 + run * 8;
                low[t][c] = Dot::add(low[t][c], lowNibbles, broadcast4(x));
                high[t][c] = Dot::add(high[t][c], highNibbles, broadcast4(x + 4));
            }
        }
        const __m512 scale = engines::loadAlignedBf16x16(tile + tileRows * 32);
        const __m512 bias = engines::loadAlignedBf16x16(tile + tileRows * 34);
        for (int t = 0; t < Tokens; ++t) {
            __m512i lows = Dot::finish(low[t][0]), highs = Dot::finish(high[t][0]);
            for (int c = 1; c < chains; ++c) {
                lows = _mm512_add_epi32(lows, Dot::finish(low[t][c]));
                highs = _mm512_add_epi32(highs, Dot::finish(high[t][c]));
            }
            const __m512i dot = _mm512_add_epi32(lows, _mm512_srai_epi32(highs, Dot::highShift));
            const std::size_t at = std::size_t(firstToken + t) * groups + g;
            const __m512 step = _mm512_mul_ps(scale, _mm512_set1_ps(input.steps[at]));
            acc[t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), step, acc[t]);
            // The bias term: bias times the sum of the group's rounded inputs.
            acc[t] = _mm512_fmadd_ps(bias, _mm512_set1_ps(input.sums[at]), acc[t]);
        }
    }
    for (int t = 0; t < Tokens; ++t)
        _mm512_mask_storeu_ps(out + std::size_t(firstToken + t) * outStride + std::size_t(block) * tileRows, rows, acc[t]);
}

template <typename Dot>
void tileMatmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                std::size_t outStride)
{
    // Inputs stay in the L2 cache while a block of them meets every row; a block
    // of rows stays in the L1 cache while it meets every input of the block.
    const int tokenBlock = std::clamp(393216 / w.cols / tokensPerPass * tokensPerPass, tokensPerPass, 64);
    for (int first = 0; first < input.tokens; first += tokenBlock) {
        const int last = std::min(input.tokens, first + tokenBlock);
        for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
            // Only the rows asked for: a neighbouring part may be writing the others.
            const int from = std::max(rowBegin - block * tileRows, 0);
            const int to = std::min(rowEnd - block * tileRows, tileRows);
            const auto rows = __mmask16(((1u << to) - 1) & ~((1u << from) - 1));
            int t = first;
            for (; t + tokensPerPass <= last; t += tokensPerPass)
                tilePass<Dot, tokensPerPass>(w, block, input, t, rows, out, outStride);
            for (; t + 4 <= last; t += 4)
                tilePass<Dot, 4>(w, block, input, t, rows, out, outStride);
            for (; t < last; ++t)
                tilePass<Dot, 1>(w, block, input, t, rows, out, outStride);
        }
    }
}
} // namespace
} // namespace llm

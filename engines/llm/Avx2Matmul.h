// The AVX2 4-bit matrix product, shared by the kernel files that differ only in
// how they form a group's integer dot product (`Dot`). Include it after the
// file's own `#pragma GCC target`: only code compiled for that target may run it.
#pragma once

#include "engines/common/Float16Vectors.h"
#include "engines/llm/Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace llm {
// Internal linkage on purpose: each kernel file compiles this body under its own
// processor target, and the copies must not be merged by the linker.
namespace {
constexpr int tokensPerPass = 4;
constexpr int groupsPerChunk = 8;
// A core keeps too few reads in flight for the hardware prefetcher to cover
// several row streams at once: the rows a few blocks ahead are requested early.
constexpr int prefetchRowsAhead = 8;

// n ≤ 8 values; a row's last chunk may be short, and reading past it could leave the buffer.
inline __m256 loadFloats(const float* at, int n)
{
    if (n == groupsPerChunk)
        return _mm256_loadu_ps(at);
    alignas(32) float part[groupsPerChunk] = {};
    std::memcpy(part, at, sizeof(float) * std::size_t(n));
    return _mm256_load_ps(part);
}

inline __m256 loadBf16(const std::byte* at, int n)
{
    alignas(16) std::uint16_t part[groupsPerChunk] = {};
    const std::byte* from = at;
    if (n < groupsPerChunk) {
        std::memcpy(part, at, sizeof(std::uint16_t) * std::size_t(n));
        from = reinterpret_cast<const std::byte*>(part);
    }
    return engines::loadBf16x8(from);
}

inline float horizontalSum(__m256 v)
{
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    return _mm_cvtss_f32(sum);
}

// A block of Rows rows against Tokens inputs: each input load serves every row
// of the block and each unpacked weight every input. Each group's scale times
// each input's step is worked out once per chunk, so the inner loop only
// broadcasts it from memory.
template <typename Dot, int Rows, int Tokens>
void blockPass(const QuantizedMatrix& w, int firstRow, const QuantizedActivations& input, int firstToken, float* out,
               std::size_t outStride)
{
    const int groups = w.groups();
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    alignas(32) float combined[Rows][Tokens][groupsPerChunk];
    __m256 acc[Rows][Tokens];
    for (int i = 0; i < Rows; ++i) {
        for (int t = 0; t < Tokens; ++t)
            acc[i][t] = _mm256_setzero_ps();
    }
    auto rowBytes = [&](int i) { return w.packed + std::size_t(firstRow + i) * w.rowBytes(); };
    const std::byte* ahead[Rows];
    for (int i = 0; i < Rows; ++i)
        ahead[i] = rowBytes(std::min(i + prefetchRowsAhead, w.rows - 1 - firstRow));

    for (int c = 0; c < groups; c += groupsPerChunk) {
        const int n = std::min(groupsPerChunk, groups - c);
        for (int i = 0; i < Rows; ++i) {
            const std::size_t at = (std::size_t(firstRow + i) * groups + c) * 2;
            const __m256 scale = loadBf16(w.scales + at, n);
            const __m256 bias = loadBf16(w.biases + at, n);
            for (int t = 0; t < Tokens; ++t) {
                const std::size_t group = std::size_t(firstToken + t) * groups + c;
                _mm256_store_ps(combined[i][t], _mm256_mul_ps(scale, loadFloats(input.steps + group, n)));
                // The bias term sum(bias_g * inputSum_g) joins the same accumulator.
                acc[i][t] = _mm256_fmadd_ps(bias, loadFloats(input.sums + group, n), acc[i][t]);
            }
        }
        for (int k = 0; k < n; ++k) {
            const int g = c + k;
            __m256i low[Rows], high[Rows];
            for (int i = 0; i < Rows; ++i) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead[i] + g * 32), _MM_HINT_T0);
                const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowBytes(i) + g * 32));
                low[i] = _mm256_and_si256(packed, nibble);
                high[i] = _mm256_and_si256(_mm256_srli_epi16(packed, 4), nibble);
            }
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64;
                const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
                const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
                for (int i = 0; i < Rows; ++i) {
                    const __m256i dot = Dot::sum(low[i], even, high[i], odd);
                    acc[i][t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_broadcast_ss(&combined[i][t][k]),
                                                acc[i][t]);
                }
            }
        }
    }
    for (int i = 0; i < Rows; ++i) {
        for (int t = 0; t < Tokens; ++t)
            out[std::size_t(firstToken + t) * outStride + std::size_t(firstRow + i)] = horizontalSum(acc[i][t]);
    }
}

// Sixteen registers hold 2 × 4 accumulators with their unpacked weights; a lone
// token has room for four rows.
template <int Tokens>
constexpr int rowsPerPass = Tokens == 1 ? 4 : 2;

template <typename Dot, int Tokens>
void tokensPass(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, int firstToken,
                float* out, std::size_t outStride)
{
    constexpr int rows = rowsPerPass<Tokens>;
    int r = rowBegin;
    for (; r + rows <= rowEnd; r += rows)
        blockPass<Dot, rows, Tokens>(w, r, input, firstToken, out, outStride);
    for (; r < rowEnd; ++r)
        blockPass<Dot, 1, Tokens>(w, r, input, firstToken, out, outStride);
}

template <typename Dot>
void avx2Matmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                std::size_t outStride)
{
    // Inputs stay in the L2 cache while a block of them meets every row; a block
    // of rows stays in the L1 cache while it meets every input of the block.
    const int block = std::clamp(393216 / w.cols / tokensPerPass * tokensPerPass, tokensPerPass, 64);
    for (int first = 0; first < input.tokens; first += block) {
        const int last = std::min(input.tokens, first + block);
        if (last - first == 1) {
            tokensPass<Dot, 1>(w, rowBegin, rowEnd, input, first, out, outStride);
            continue;
        }
        constexpr int rows = rowsPerPass<tokensPerPass>;
        for (int r = rowBegin; r < rowEnd; r += rows) {
            const int to = std::min(rowEnd, r + rows);
            int t = first;
            for (; t + tokensPerPass <= last; t += tokensPerPass)
                tokensPass<Dot, tokensPerPass>(w, r, to, input, t, out, outStride);
            for (; t < last; ++t)
                tokensPass<Dot, 1>(w, r, to, input, t, out, outStride);
        }
    }
}
} // namespace
} // namespace llm

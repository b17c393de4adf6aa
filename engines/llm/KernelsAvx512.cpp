#include "engines/llm/Kernels.h"

// GCC 12 reports its own AVX-512 headers' undefined-register idiom as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cstring>

// Only this file's own functions use AVX-512; they run after the processor check
// in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,fma")

namespace llm {
namespace {
constexpr int tokensPerPass = 4;
constexpr int rowsPerPass = 4;
// A core keeps too few reads in flight for the hardware prefetcher to cover
// several row streams at once: the rows two blocks ahead are requested early.
constexpr int prefetchRowsAhead = 8;

inline __m512 bf16x16ToFloat(const std::byte* at, __mmask16 lanes)
{
    const __m256i bits = _mm256_maskz_loadu_epi16(lanes, at);
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(bits), 16));
}

// A block of Rows rows against Tokens inputs: each input load serves every row
// of the block and each unpacked weight every input, which keeps the inputs'
// traffic from the L2 cache below the arithmetic.
// Each 32-bit lane of a pair's partial sums belongs to one group, alternating:
// the weights are shuffled to match the inputs' layout, so the two groups' scales
// reach the lanes with a single 64-bit broadcast.
template <int Rows, int Tokens>
void blockPass(const QuantizedMatrix& w, int firstRow, const QuantizedActivations& input, int firstToken, float* out,
               std::size_t outStride)
{
    const int groups = w.groups();
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i alternate = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    alignas(64) float combined[Rows][Tokens][16];
    __m512 acc[Rows][Tokens];
    for (int i = 0; i < Rows; ++i) {
        for (int t = 0; t < Tokens; ++t)
            acc[i][t] = _mm512_setzero_ps();
    }
    auto rowBytes = [&](int i) { return w.packed + std::size_t(firstRow + i) * w.rowBytes(); };
    const std::byte* ahead[Rows];
    for (int i = 0; i < Rows; ++i)
        ahead[i] = rowBytes(std::min(i + prefetchRowsAhead, w.rows - 1 - firstRow));

    for (int c = 0; c < groups; c += 16) {
        const int n = std::min(16, groups - c);
        const __mmask16 lanes = __mmask16((1u << n) - 1);
        for (int i = 0; i < Rows; ++i) {
            const std::size_t at = (std::size_t(firstRow + i) * groups + c) * 2;
            const __m512 scale = bf16x16ToFloat(w.scales + at, lanes);
            const __m512 bias = bf16x16ToFloat(w.biases + at, lanes);
            for (int t = 0; t < Tokens; ++t) {
                const std::size_t group = std::size_t(firstToken + t) * groups + c;
                _mm512_store_ps(combined[i][t], _mm512_mul_ps(scale, _mm512_maskz_loadu_ps(lanes, input.steps + group)));
                // The bias term sum(bias_g * inputSum_g) joins the same accumulator.
                acc[i][t] = _mm512_fmadd_ps(bias, _mm512_maskz_loadu_ps(lanes, input.sums + group), acc[i][t]);
            }
        }
        for (int k = 0; k < n / 2; ++k) {
            const int g = c + 2 * k;
            __m512i low[Rows], high[Rows];
            for (int i = 0; i < Rows; ++i) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead[i] + g * 32), _MM_HINT_T0);
                const __m512i packed = _mm512_permutexvar_epi32(alternate, _mm512_loadu_si512(rowBytes(i) + g * 32));
                low[i] = _mm512_and_si512(packed, nibble);
                high[i] = _mm512_and_si512(_mm512_srli_epi16(packed, 4), nibble);
            }
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64;
                const __m512i even = _mm512_loadu_si512(x);
                const __m512i odd = _mm512_loadu_si512(x + 64);
                for (int i = 0; i < Rows; ++i) {
                    const __m512i sums =
                        _mm512_add_epi16(_mm512_maddubs_epi16(low[i], even), _mm512_maddubs_epi16(high[i], odd));
                    const __m512i dot = _mm512_madd_epi16(sums, ones);
                    double pairScales;
                    std::memcpy(&pairScales, &combined[i][t][2 * k], sizeof pairScales);
                    acc[i][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_castpd_ps(_mm512_set1_pd(pairScales)),
                                                acc[i][t]);
                }
            }
        }
        if (n % 2 != 0) { // the row's last group has no partner
            const int g = c + n - 1;
            for (int i = 0; i < Rows; ++i) {
                const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowBytes(i) + g * 32));
                const __m256i low = _mm256_and_si256(packed, _mm256_set1_epi8(0x0f));
                const __m256i high = _mm256_and_si256(_mm256_srli_epi16(packed, 4), _mm256_set1_epi8(0x0f));
                for (int t = 0; t < Tokens; ++t) {
                    const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64;
                    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
                    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
                    const __m256i sums =
                        _mm256_add_epi16(_mm256_maddubs_epi16(low, even), _mm256_maddubs_epi16(high, odd));
                    const __m256 dot = _mm256_cvtepi32_ps(_mm256_madd_epi16(sums, _mm256_set1_epi16(1)));
                    acc[i][t] = _mm512_fmadd_ps(_mm512_zextps256_ps512(dot), _mm512_set1_ps(combined[i][t][n - 1]),
                                                acc[i][t]);
                }
            }
        }
    }
    for (int i = 0; i < Rows; ++i) {
        for (int t = 0; t < Tokens; ++t)
            out[std::size_t(firstToken + t) * outStride + std::size_t(firstRow + i)] = _mm512_reduce_add_ps(acc[i][t]);
    }
}

template <int Rows>
void rowsPass(const QuantizedMatrix& w, int firstRow, const QuantizedActivations& input, int first, int last, float* out,
              std::size_t outStride)
{
    int t = first;
    for (; t + tokensPerPass <= last; t += tokensPerPass)
        blockPass<Rows, tokensPerPass>(w, firstRow, input, t, out, outStride);
    for (; t < last; ++t)
        blockPass<Rows, 1>(w, firstRow, input, t, out, outStride);
}

void avx512Matmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                  std::size_t outStride)
{
    // Inputs stay in the L2 cache while a block of them meets every row.
    const int block = std::clamp(393216 / w.cols / tokensPerPass * tokensPerPass, tokensPerPass, 64);
    for (int first = 0; first < input.tokens; first += block) {
        const int last = std::min(input.tokens, first + block);
        int r = rowBegin;
        for (; r + rowsPerPass <= rowEnd; r += rowsPerPass)
            rowsPass<rowsPerPass>(w, r, input, first, last, out, outStride);
        for (; r < rowEnd; ++r)
            rowsPass<1>(w, r, input, first, last, out, outStride);
    }
}
} // namespace

const KernelSet avx512Kernels{"avx512", true, avx512Matmul};

} // namespace llm

#pragma GCC pop_options

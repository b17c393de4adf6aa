#include "engines/llm/Kernels.h"

// GCC 12 reports its own AVX-512 headers' undefined-register idiom as maybe-uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <cstring>

// Only this file's own functions use AVX-512; they run after the processor check
// in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,fma")

namespace llm {
namespace {
constexpr int tokensPerPass = 8;

inline __m512 bf16x16ToFloat(const std::byte* at, __mmask16 lanes)
{
    const __m256i bits = _mm256_maskz_loadu_epi16(lanes, at);
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(bits), 16));
}

// Each 32-bit lane of a pair's partial sums belongs to one group, alternating:
// the weights are shuffled to match the inputs' layout, so the two groups' scales
// reach the lanes with a single 64-bit broadcast.
template <int Tokens>
void rowPass(const QuantizedMatrix& w, int r, const QuantizedActivations& input, int firstToken, float* out,
             std::size_t outStride)
{
    const int groups = w.groups();
    const std::byte* row = w.packed + std::size_t(r) * w.rowBytes();
    const std::byte* scaleRow = w.scales + std::size_t(r) * groups * 2;
    const std::byte* biasRow = w.biases + std::size_t(r) * groups * 2;
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i alternate = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    alignas(64) float combined[Tokens][16];
    __m512 acc[Tokens];
    for (int t = 0; t < Tokens; ++t)
        acc[t] = _mm512_setzero_ps();

    for (int c = 0; c < groups; c += 16) {
        const int n = std::min(16, groups - c);
        const __mmask16 lanes = __mmask16((1u << n) - 1);
        const __m512 scale = bf16x16ToFloat(scaleRow + c * 2, lanes);
        const __m512 bias = bf16x16ToFloat(biasRow + c * 2, lanes);
        for (int t = 0; t < Tokens; ++t) {
            const std::size_t at = std::size_t(firstToken + t) * groups + c;
            _mm512_store_ps(combined[t], _mm512_mul_ps(scale, _mm512_maskz_loadu_ps(lanes, input.steps + at)));
            // The bias term sum(bias_g * inputSum_g) joins the same accumulator.
            acc[t] = _mm512_fmadd_ps(bias, _mm512_maskz_loadu_ps(lanes, input.sums + at), acc[t]);
        }
        for (int k = 0; k < n / 2; ++k) {
            const int g = c + 2 * k;
            const __m512i packed = _mm512_permutexvar_epi32(alternate, _mm512_loadu_si512(row + g * 32));
            const __m512i low = _mm512_and_si512(packed, nibble);
            const __m512i high = _mm512_and_si512(_mm512_srli_epi16(packed, 4), nibble);
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64;
                const __m512i even = _mm512_loadu_si512(x);
                const __m512i odd = _mm512_loadu_si512(x + 64);
                const __m512i sums =
                    _mm512_add_epi16(_mm512_maddubs_epi16(low, even), _mm512_maddubs_epi16(high, odd));
                const __m512i dot = _mm512_madd_epi16(sums, ones);
                double pairScales;
                std::memcpy(&pairScales, &combined[t][2 * k], sizeof pairScales);
                acc[t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_castpd_ps(_mm512_set1_pd(pairScales)), acc[t]);
            }
        }
        if (n % 2 != 0) { // the row's last group has no partner
            const int g = c + n - 1;
            const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + g * 32));
            const __m256i low = _mm256_and_si256(packed, _mm256_set1_epi8(0x0f));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(packed, 4), _mm256_set1_epi8(0x0f));
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* x = input.values + std::size_t(firstToken + t) * input.cols + g * 64;
                const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
                const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
                const __m256i sums =
                    _mm256_add_epi16(_mm256_maddubs_epi16(low, even), _mm256_maddubs_epi16(high, odd));
                const __m256 dot = _mm256_cvtepi32_ps(_mm256_madd_epi16(sums, _mm256_set1_epi16(1)));
                acc[t] = _mm512_fmadd_ps(_mm512_zextps256_ps512(dot), _mm512_set1_ps(combined[t][n - 1]), acc[t]);
            }
        }
    }
    for (int t = 0; t < Tokens; ++t)
        out[std::size_t(firstToken + t) * outStride + r] = _mm512_reduce_add_ps(acc[t]);
}

void avx512Matmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                  std::size_t outStride)
{
    // Inputs stay in the L2 cache while a block of them meets every row.
    const int block = std::clamp(393216 / w.cols / tokensPerPass * tokensPerPass, tokensPerPass, 64);
    for (int first = 0; first < input.tokens; first += block) {
        const int last = std::min(input.tokens, first + block);
        for (int r = rowBegin; r < rowEnd; ++r) {
            int t = first;
            for (; t + tokensPerPass <= last; t += tokensPerPass)
                rowPass<tokensPerPass>(w, r, input, t, out, outStride);
            for (; t + 2 <= last; t += 2)
                rowPass<2>(w, r, input, t, out, outStride);
            for (; t < last; ++t)
                rowPass<1>(w, r, input, t, out, outStride);
        }
    }
}
} // namespace

const KernelSet avx512Kernels{"avx512", true, avx512Matmul};

} // namespace llm

#pragma GCC pop_options

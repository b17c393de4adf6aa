#include "engines/llm/Bf16.h"
#include "engines/llm/Kernels.h"

#include <immintrin.h>

#include <algorithm>

// Only this file's own functions use AVX2; they run after the processor check in
// KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace llm {
namespace {
constexpr int tokensPerPass = 4;

inline __m256 bf16x8ToFloat(const std::byte* at)
{
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

inline float horizontalSum(__m256 v)
{
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    return _mm_cvtss_f32(sum);
}

// The integer dot product of one packed group with one input group, as 8 partial sums.
inline __m256i groupDot(__m256i low, __m256i high, const std::int8_t* x)
{
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
    const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(low, even), _mm256_maddubs_epi16(high, odd));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

template <int Tokens>
void rowPass(const QuantizedMatrix& w, int r, const QuantizedActivations& input, int firstToken, float* out,
             std::size_t outStride)
{
    const int groups = w.groups();
    const auto* row = reinterpret_cast<const __m256i*>(w.packed + std::size_t(r) * w.rowBytes());
    const std::byte* scaleRow = w.scales + std::size_t(r) * groups * 2;
    const std::byte* biasRow = w.biases + std::size_t(r) * groups * 2;
    alignas(32) float scales[maxKernelGroups];
    __m256 acc[Tokens];
    for (int t = 0; t < Tokens; ++t)
        acc[t] = _mm256_setzero_ps();

    // Scales to floats, and the bias term sum(bias_g * inputSum_g) folded into the accumulators.
    int g = 0;
    for (; g + 8 <= groups; g += 8) {
        _mm256_store_ps(scales + g, bf16x8ToFloat(scaleRow + g * 2));
        const __m256 bias = bf16x8ToFloat(biasRow + g * 2);
        for (int t = 0; t < Tokens; ++t)
            acc[t] = _mm256_fmadd_ps(bias, _mm256_loadu_ps(input.sums + std::size_t(firstToken + t) * groups + g), acc[t]);
    }
    float tail[Tokens] = {};
    for (; g < groups; ++g) {
        scales[g] = bf16ToFloat(loadU16(scaleRow + g * 2));
        const float b = bf16ToFloat(loadU16(biasRow + g * 2));
        for (int t = 0; t < Tokens; ++t)
            tail[t] += b * input.sums[std::size_t(firstToken + t) * groups + g];
    }

    const __m256i mask = _mm256_set1_epi8(0x0f);
    for (g = 0; g < groups; ++g) {
        const __m256i packed = _mm256_loadu_si256(row + g);
        const __m256i low = _mm256_and_si256(packed, mask);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(packed, 4), mask);
        for (int t = 0; t < Tokens; ++t) {
            const std::size_t token = std::size_t(firstToken + t);
            const __m256i dot = groupDot(low, high, input.values + token * input.cols + g * 64);
            const __m256 scale = _mm256_set1_ps(scales[g] * input.steps[token * groups + g]);
            acc[t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), scale, acc[t]);
        }
    }
    for (int t = 0; t < Tokens; ++t)
        out[std::size_t(firstToken + t) * outStride + r] = horizontalSum(acc[t]) + tail[t];
}

void avx2Matmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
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
            for (; t < last; ++t)
                rowPass<1>(w, r, input, t, out, outStride);
        }
    }
}
} // namespace

const KernelSet avx2Kernels{"avx2", false, avx2Matmul};

} // namespace llm

#pragma GCC pop_options

#include <immintrin.h>

// Only this file's own functions use AVX2; they run after the processor check in
// KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "engines/llm/Avx2TileMatmul.h"

namespace llm {
namespace {
// Byte products summed in pairs to 16 bits: a group's eight runs add up to at
// most 8 × 2 × 15 × 127, which 16 bits hold, so the sums widen to 32 bits once
// per group.
struct BytePairDot {
    static __m256i highNibbles(__m256i packed)
    {
        return _mm256_and_si256(_mm256_srli_epi16(packed, 4), _mm256_set1_epi8(0x0f));
    }
    static __m256i add(__m256i sums, __m256i weights, __m256i inputs)
    {
        return _mm256_add_epi16(sums, _mm256_maddubs_epi16(weights, inputs));
    }
    static __m256i dot(__m256i low, __m256i high)
    {
        const __m256i ones = _mm256_set1_epi16(1);
        return _mm256_add_epi32(_mm256_madd_epi16(low, ones), _mm256_madd_epi16(high, ones));
    }
};
} // namespace

const KernelSet avx2Kernels{"avx2", ActivationOrder::columns, true, tileMatmul<BytePairDot>, attendAvx2};

} // namespace llm

#pragma GCC pop_options

#include <immintrin.h>

// Only this file's own functions use AVX2; they run after the processor check in
// KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "engines/llm/Avx2Matmul.h"

namespace llm {
namespace {
// Byte products summed in pairs to 16 bits (at most 2 × 15 × 127, so nothing
// saturates), then in pairs to 32.
struct BytePairDot {
    static __m256i sum(__m256i low, __m256i even, __m256i high, __m256i odd)
    {
        const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(low, even), _mm256_maddubs_epi16(high, odd));
        return _mm256_madd_epi16(sums, _mm256_set1_epi16(1));
    }
};
} // namespace

const KernelSet avx2Kernels{"avx2", ActivationOrder::nibbleHalves, false, avx2Matmul<BytePairDot>};

} // namespace llm

#pragma GCC pop_options

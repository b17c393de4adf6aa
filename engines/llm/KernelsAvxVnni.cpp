#include <immintrin.h>

// Only this file's own functions use AVX-VNNI; they run after the processor
// check in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avxvnni")

#include "engines/llm/Avx2TileMatmul.h"

namespace llm {
namespace {
// Four byte products straight into each 32-bit lane (the VEX form, which
// processors without AVX-512 have): the same sums in half the instructions.
struct VnniDot {
    static __m256i highNibbles(__m256i packed)
    {
        return _mm256_and_si256(_mm256_srli_epi16(packed, 4), _mm256_set1_epi8(0x0f));
    }
    static __m256i add(__m256i sums, __m256i weights, __m256i inputs)
    {
        return _mm256_dpbusd_avx_epi32(sums, weights, inputs);
    }
    static __m256i dot(__m256i low, __m256i high) { return _mm256_add_epi32(low, high); }
};
} // namespace

const KernelSet avxVnniKernels{"avxvnni", ActivationOrder::columns, true, tileMatmul<VnniDot>, attendAvx2};

} // namespace llm

#pragma GCC pop_options

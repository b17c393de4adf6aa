// GCC 12 reports its own AVX-512 headers' undefined-register idiom as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

// Only this file's own functions use AVX-512; they run after the processor check
// in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,fma")

#include "engines/llm/Avx512TileMatmul.h"

namespace llm {
namespace {
// Byte products summed in pairs to 16 bits: a group's eight runs add up to at
// most 8 × 2 × 15 × 127, which 16 bits hold, so the sums widen to 32 bits once
// per group.
struct BytePairDot {
    static constexpr int highShift = 0;
    static __m512i highNibbles(__m512i packed)
    {
        return _mm512_and_si512(_mm512_srli_epi16(packed, 4), _mm512_set1_epi8(0x0f));
    }
    static __m512i add(__m512i sums, __m512i weights, __m512i inputs)
    {
        return _mm512_add_epi16(sums, _mm512_maddubs_epi16(weights, inputs));
    }
    static __m512i finish(__m512i sums) { return _mm512_madd_epi16(sums, _mm512_set1_epi16(1)); }
};
} // namespace

const KernelSet avx512Kernels{"avx512", ActivationOrder::columns, true, tileMatmul<BytePairDot>, attendAvx512};

} // namespace llm

#pragma GCC pop_options

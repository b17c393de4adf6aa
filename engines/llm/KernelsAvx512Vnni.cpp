// GCC 12 reports its own AVX-512 headers' undefined-register idiom as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

// Only this file's own functions use AVX-512 VNNI; they run after the processor
// check in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma")

#include "engines/llm/Avx512TileMatmul.h"

namespace llm {
namespace {
// Four byte products straight into each 32-bit lane. The high nibbles stay in
// place (16 times their value, one instruction fewer to isolate) and the sums,
// all multiples of 16, are shifted back exactly once per group.
struct VnniDot {
    static constexpr int highShift = 4;
    static __m512i highNibbles(__m512i packed) { return _mm512_and_si512(packed, _mm512_set1_epi8(char(0xf0))); }
    static __m512i add(__m512i sums, __m512i weights, __m512i inputs)
    {
        return _mm512_dpbusd_epi32(sums, weights, inputs);
    }
    static __m512i finish(__m512i sums) { return sums; }
};
} // namespace

const KernelSet avx512VnniKernels{"avx512vnni", ActivationOrder::columns, true, tileMatmul<VnniDot>, attendAvx512};

} // namespace llm

#pragma GCC pop_options

#include <immintrin.h>

// Only this file's own functions use AVX-VNNI; they run after the processor
// check in KernelSelection.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avxvnni")

#include "engines/llm/Avx2Matmul.h"

namespace llm {
namespace {
// Four byte products straight into each 32-bit lane (the VEX form, which
// processors without AVX-512 have): the same sums in half the instructions.
struct VnniDot {
    static __m256i sum(__m256i low, __m256i even, __m256i high, __m256i odd)
    {
        return _mm256_dpbusd_avx_epi32(_mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), low, even), high, odd);
    }
};
} // namespace

const KernelSet avxVnniKernels{"avxvnni", ActivationOrder::nibbleHalves, false, avx2Matmul<VnniDot>};

} // namespace llm

#pragma GCC pop_options

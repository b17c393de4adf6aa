// Only this file's own functions use AVX2, FMA and F16C; they run after the
// processor check in Kernels.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")

namespace whisper::kernels {
namespace {
constexpr int lanes = 8;
}
}

#include "engines/whisper/KernelsBody.h"

namespace whisper::kernels {
namespace {

Floats loadHalves(const std::uint16_t* at)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

void storeHalves(Floats values, std::uint16_t* at)
{
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(at), _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

}

const KernelSet avx2Kernels = kernelsOfThisFile;

}

#pragma GCC pop_options

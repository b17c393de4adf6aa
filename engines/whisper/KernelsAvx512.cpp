// Only this file's own functions use AVX-512; they run after the processor
// check in Kernels.cpp. GCC 12's AVX-512 headers build reductions from
// _mm512_undefined_ps(), which its own uninitialised-value warnings flag inside
// the header.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <vector>

#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

#pragma GCC push_options
#pragma GCC target("avx512f")

namespace whisper::kernels {
namespace {
constexpr int lanes = 16;
}
}

#include "engines/whisper/KernelsBody.h"

namespace whisper::kernels {
namespace {

Floats loadHalves(const std::uint16_t* at)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

void storeHalves(Floats values, std::uint16_t* at)
{
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(at), _mm512_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

}

const KernelSet avx512Kernels = kernelsOfThisFile;

}

#pragma GCC pop_options

// Only this file's own functions use AVX-512; they run after the processor
// check in Kernels.cpp. GCC 12's AVX-512 headers build reductions from
// _mm512_undefined_ps(), which its own uninitialised-value warnings flag inside
// the header.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engines/common/Float16Vectors.h"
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

Floats loadHalves(const std::uint16_t* at) { return engines::loadHalves16(at); }

}

const KernelSet avx512Kernels = kernelsWith("avx512", engines::halvesToFloatsAvx512, engines::floatsToHalvesF16c);

}

#pragma GCC pop_options

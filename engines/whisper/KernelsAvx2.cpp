// Only this file's own functions use AVX2, FMA and F16C; they run after the
// processor check in Kernels.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engines/common/Float16Vectors.h"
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

Floats loadHalves(const std::uint16_t* at) { return engines::loadHalves8(at); }

}

const KernelSet avx2Kernels = kernelsWith("avx2", engines::halvesToFloatsF16c, engines::floatsToHalvesF16c);

}

#pragma GCC pop_options

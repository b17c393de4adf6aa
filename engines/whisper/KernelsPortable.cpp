// Four lanes: what every x86-64 processor's SSE2 holds, and plain C++
// elsewhere.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

namespace whisper::kernels {
namespace {
constexpr int lanes = 4;
}
}

#include "engines/whisper/KernelsBody.h"

namespace whisper::kernels {
namespace {

Floats loadHalves(const std::uint16_t* at)
{
    Floats v;
    for (int i = 0; i < lanes; ++i)
        v[i] = halfToFloat(at[i]);
    return v;
}

}

const KernelSet portableKernels = kernelsWith("portable", engines::halvesToFloatsPortable, engines::floatsToHalvesPortable);

}

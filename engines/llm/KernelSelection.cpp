#include "engines/llm/Kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace llm {
namespace {
// Round to nearest, ties to even, without a library call: adding 1.5 * 2^23
// leaves the integer part in the low mantissa bits (|x| stays below 128 here).
inline std::int8_t roundToInt8(float x)
{
    constexpr float shift = 12582912.0f;
    return std::int8_t(int((x + shift) - shift));
}
} // namespace

void quantizeActivations(const KernelSet& kernels, const float* input, int cols, std::int8_t* values, float* steps,
                         float* sums)
{
    const int groups = cols / 64;
    for (int g = 0; g < groups; ++g) {
        const float* group = input + g * 64;
        float sum = 0, largest = 0;
        for (int j = 0; j < 64; ++j) {
            sum += group[j];
            largest = std::max(largest, std::fabs(group[j]));
        }
        sums[g] = sum;
        steps[g] = largest / 127.0f;
        const float inverse = largest > 0 ? 127.0f / largest : 0.0f;
        std::int8_t* out = values + g * 64;
        if (kernels.pairedGroups && (g % 2 == 1 || g + 1 < groups)) {
            // A pair of groups keeps both even halves, then both odd halves, its two
            // groups alternating every four bytes.
            out = values + g / 2 * 128;
            const int member = g % 2;
            for (int j = 0; j < 64; ++j) {
                const int byte = j >> 1;
                out[(j & 1) * 64 + ((byte >> 2) * 2 + member) * 4 + (byte & 3)] = roundToInt8(group[j] * inverse);
            }
        } else {
            for (int j = 0; j < 64; ++j)
                out[(j & 1) * 32 + (j >> 1)] = roundToInt8(group[j] * inverse);
        }
    }
}

namespace {
std::vector<const KernelSet*> detectKernels()
{
    std::vector<const KernelSet*> sets;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        sets.push_back(&avx512Kernels);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        sets.push_back(&avx2Kernels);
    sets.push_back(&portableKernels);
    return sets;
}
} // namespace

std::span<const KernelSet* const> supportedKernels()
{
    static const std::vector<const KernelSet*> sets = detectKernels();
    return sets;
}

const KernelSet& fastestKernels()
{
    return *supportedKernels().front();
}

} // namespace llm

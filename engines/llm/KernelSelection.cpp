#include "engines/llm/Kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace llm {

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
        // A pair of groups keeps both even halves first, then both odd halves.
        const bool paired = kernels.pairedGroups && (g % 2 == 1 || g + 1 < groups);
        std::int8_t* block = values + (paired ? g / 2 * 128 : g * 64);
        const int halfStride = paired ? 64 : 32;
        const int offset = paired ? (g % 2) * 32 : 0;
        for (int j = 0; j < 64; ++j)
            block[(j & 1) * halfStride + offset + (j >> 1)] = std::int8_t(std::lrint(group[j] * inverse));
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

#include "engines/llm/Kernels.h"

#include "engines/common/CpuFeatures.h"
#include "engines/common/KernelChoice.h"
#include "engines/llm/LlmError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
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
        float largest = 0;
        for (int j = 0; j < 64; ++j)
            largest = std::max(largest, std::fabs(group[j]));
        steps[g] = largest / 127.0f;
        const float inverse = largest > 0 ? 127.0f / largest : 0.0f;
        std::int8_t* out = values + g * 64;
        std::int32_t total = 0;
        for (int j = 0; j < 64; ++j) {
            const std::int8_t value = roundToInt8(group[j] * inverse);
            out[kernels.order == ActivationOrder::columns ? j : (j & 1) * 32 + (j >> 1)] = value;
            total += value;
        }
        // The bias term must see the same rounded inputs as the scale term: the
        // two nearly cancel for the hub's weights (bias about -7.5 scale), and
        // rounding only one of them leaves an error that does not average out.
        sums[g] = steps[g] * float(total);
    }
}

namespace {
// Every set this build has, fastest first, with the check of the processor (and
// of what Linux allows it) that it needs.
struct Candidate {
    const KernelSet* kernels;
    bool (*runs)(engines::TilePermission tiles);
};

const Candidate candidates[] = {
    {&amxKernels, amxUsable},
    {&avx512VnniKernels,
     [](engines::TilePermission) {
         const engines::CpuFeatures& cpu = engines::cpuFeatures();
         return cpu.avx512f && cpu.avx512bw && cpu.avx512vl && cpu.avx512vnni;
     }},
    {&avx512Kernels,
     [](engines::TilePermission) {
         const engines::CpuFeatures& cpu = engines::cpuFeatures();
         return cpu.avx512f && cpu.avx512bw && cpu.avx512vl;
     }},
    {&avxVnniKernels,
     [](engines::TilePermission) {
         const engines::CpuFeatures& cpu = engines::cpuFeatures();
         return cpu.avx2 && cpu.fma && cpu.avxVnni;
     }},
    {&avx2Kernels, [](engines::TilePermission) { return engines::cpuFeatures().avx2 && engines::cpuFeatures().fma; }},
    {&portableKernels, [](engines::TilePermission) { return true; }},
};

constexpr const char* tilesRefused = "Linux refused this process the AMX tiles (arch_prctl)";

// The set the variable names; nothing when it is unset or empty.
std::optional<std::string_view> wantedKernels()
{
    const char* wanted = std::getenv(kernelsVariable);
    return wanted && *wanted ? std::optional<std::string_view>(wanted) : std::nullopt;
}

std::string names(std::span<const KernelSet* const> sets)
{
    std::string text;
    for (const KernelSet* set : sets)
        text += (text.empty() ? "" : ", ") + std::string(set->name);
    return text;
}
} // namespace

std::vector<const KernelSet*> runnableKernels(engines::TilePermission tiles)
{
    std::vector<const KernelSet*> sets;
    for (const Candidate& candidate : candidates) {
        if (candidate.runs(tiles))
            sets.push_back(candidate.kernels);
    }
    return sets;
}

std::span<const KernelSet* const> supportedKernels()
{
    static const std::vector<const KernelSet*> sets = runnableKernels(engines::amxPermission());
    return sets;
}

std::vector<const KernelSet*> builtKernels()
{
    std::vector<const KernelSet*> sets;
    for (const Candidate& candidate : candidates)
        sets.push_back(candidate.kernels);
    return sets;
}

const KernelSet& chosenKernels(std::span<const KernelSet* const> runnable, engines::TilePermission tiles)
{
    const std::optional<std::string_view> wanted = wantedKernels();
    if (!wanted)
        return *runnable.front();
    for (const KernelSet* set : runnable) {
        if (set->name == *wanted)
            return *set;
    }
    const std::string why = tiles == engines::TilePermission::refused && *wanted == amxKernels.name
                                ? std::string(", but ") + tilesRefused
                                : ", which this processor cannot run";
    throw LlmError(std::string(kernelsVariable) + " asks for the kernels \"" + std::string(*wanted) + "\"" + why
                   + "; it runs " + names(runnable) + ".");
}

const KernelSet& checkedKernels(engines::TilePermission tiles)
{
    const std::vector<const KernelSet*> runnable = runnableKernels(tiles);
    const auto chosen = std::find(runnable.begin(), runnable.end(), &chosenKernels(runnable, tiles));
    const KernelSet& sound = firstSoundKernels(std::span(chosen, runnable.end()));
    const bool fastestRefused = tiles == engines::TilePermission::refused && !wantedKernels();
    kernelcheck::reportRunning(kernelLog, sound.name, fastestRefused ? tilesRefused : "");
    return sound;
}

} // namespace llm

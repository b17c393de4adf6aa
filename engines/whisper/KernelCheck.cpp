// The load check: a kernel set's exactness tests only run on a processor that
// has the set, so each model compares the set it picked with the portable one on
// a small fixed block before trusting it with its weights.
#include "engines/common/KernelCheckInputs.h"
#include "engines/whisper/Kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace whisper::kernels {
namespace {
// Widths that leave remainders after every vector and unrolled step; more
// product rows than one register tile of any set holds, and a last panel only
// partly filled; keys over one chunk and part of the next, at the real head width.
constexpr int width = 83;
constexpr int panelIn = 80;
constexpr int panelColumns = 40;
constexpr int productRows = 13;
constexpr int dotRows = 7;
constexpr int headWidth = 64;
constexpr int attentionRows = 5;
constexpr int attentionKeys = 40;

using kernelcheck::Numbers;

std::vector<float> units(Numbers& numbers, std::size_t count, float scale = 1.0f)
{
    std::vector<float> values(count);
    for (float& v : values)
        v = scale * numbers.unit();
    return values;
}

// Every result of one set on the block, conversions apart from the rest.
struct Results {
    std::vector<std::uint16_t> halves;
    std::vector<float> conversions;
    std::vector<float> values;
};

Results resultsOf(const KernelSet& set)
{
    Numbers numbers;
    Results results;

    // Conversions: float16 patterns of every exponent but the NaNs', and floats
    // from the subnormal to beyond float16's range.
    std::vector<std::uint16_t> patterns(256);
    for (std::uint16_t& h : patterns) {
        h = static_cast<std::uint16_t>(numbers.next());
        if ((h & 0x7c00) == 0x7c00)
            h &= 0xfbff;
    }
    results.conversions.resize(patterns.size());
    set.toFloats(patterns.data(), results.conversions.data(), patterns.size());
    std::vector<float> floats(256);
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = std::ldexp(numbers.unit(), static_cast<int>(numbers.next() % 48) - 30);
    results.halves.resize(floats.size());
    set.toHalves(floats.data(), results.halves.data(), floats.size());

    std::vector<float>& out = results.values;
    auto append = [&](const std::vector<float>& v) { out.insert(out.end(), v.begin(), v.end()); };

    // Panel products: many rows, then one more added on top.
    std::vector<std::uint16_t> panels((panelColumns + panelRows - 1) / panelRows * panelRows * panelIn);
    for (std::size_t i = 0; i < panels.size(); ++i)
        panels[i] = floatToHalf(numbers.unit());
    const std::vector<float> x = units(numbers, static_cast<std::size_t>(productRows) * panelIn);
    std::vector<float> y(static_cast<std::size_t>(productRows) * panelColumns);
    set.panelProduct(panels.data(), panelIn, panelColumns, x.data(), productRows, y.data(), panelColumns, false);
    set.panelProduct(panels.data(), panelIn, panelColumns, x.data(), 1, y.data(), panelColumns, true);
    append(y);

    const std::vector<float> rows = units(numbers, static_cast<std::size_t>(dotRows) * width);
    const std::vector<float> input = units(numbers, width);
    std::vector<float> dots(dotRows), weighted(width);
    set.rowDots(rows.data(), dotRows, width, input.data(), dots.data());
    set.weightedRows(rows.data(), dotRows, width, input.data(), weighted.data());
    append(dots);
    append(weighted);

    std::vector<float> scores = units(numbers, width, 20.0f);
    out.push_back(set.max(scores.data(), width));
    out.push_back(static_cast<float>(set.expSum(scores.data(), width, out.back())));
    set.softmax(scores.data(), width, set.max(scores.data(), width));
    append(scores);
    std::vector<float> gelu = units(numbers, width, 6.0f);
    set.gelu(gelu.data(), gelu.size());
    append(gelu);

    // Attention over keys in their chunked layout, zero past the last key.
    const std::vector<float> queries = units(numbers, static_cast<std::size_t>(attentionRows) * headWidth, 2.0f);
    const int chunks = (attentionKeys + attentionKeyChunk - 1) / attentionKeyChunk;
    std::vector<float> keyChunks(static_cast<std::size_t>(chunks) * attentionKeyChunk * headWidth, 0.0f);
    for (int j = 0; j < attentionKeys; ++j)
        for (int c = 0; c < headWidth; ++c)
            keyChunks[(static_cast<std::size_t>(j / attentionKeyChunk) * headWidth + c) * attentionKeyChunk
                      + j % attentionKeyChunk] = numbers.unit();
    const std::vector<float> values = units(numbers, static_cast<std::size_t>(attentionKeys) * headWidth);
    std::vector<float> attended(queries.size());
    set.attend({queries.data(), keyChunks.data(), values.data(), attended.data(), attentionRows, headWidth, headWidth,
                headWidth, attentionKeys, 0.125f});
    append(attended);
    return results;
}

// Relative to the value where it is large, absolute where it is small.
double worstDifference(const std::vector<float>& got, const std::vector<float>& want)
{
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double difference = std::fabs(double(got[i]) - double(want[i])) / std::max(1.0, std::fabs(double(want[i])));
        worst = std::isnan(difference) ? INFINITY : std::max(worst, difference);
    }
    return worst;
}

bool distrusted(const KernelSet& set) { return kernelcheck::namedIn(distrustedKernelsVariable, set.name); }

}

KernelCheck checkAgainstPortable(const KernelSet& kernels)
{
    const Results got = resultsOf(kernels), want = resultsOf(portableKernels);
    KernelCheck check;
    for (std::size_t i = 0; i < got.halves.size(); ++i)
        check.differentConversions += got.halves[i] != want.halves[i];
    for (std::size_t i = 0; i < got.conversions.size(); ++i)
        check.differentConversions +=
            std::bit_cast<std::uint32_t>(got.conversions[i]) != std::bit_cast<std::uint32_t>(want.conversions[i]);
    check.worstRelative = worstDifference(got.values, want.values);
    if (distrusted(kernels))
        check.worstRelative += 1;
    return check;
}

const KernelSet& firstSoundKernels(std::span<const KernelSet* const> sets)
{
    return kernelcheck::firstSound(sets, kernelLog, [](const KernelSet& set) -> std::optional<std::string> {
        const KernelCheck check = checkAgainstPortable(set);
        if (check.passed())
            return std::nullopt;
        std::ostringstream differences;
        differences << check.differentConversions << " conversions differ, other results by " << check.worstRelative;
        return differences.str();
    });
}

const KernelSet& checkedKernels()
{
    std::vector<const KernelSet*> sets;
    for (int level = static_cast<int>(chosenLevel()); level >= 0; --level)
        sets.push_back(&kernelsAt(static_cast<Level>(level)));
    const KernelSet& sound = firstSoundKernels(sets);
    kernelcheck::reportRunning(kernelLog, sound.name);
    return sound;
}

}

// The load check: a kernel set's exactness tests only run on a processor that
// has the set, so each model compares the set it chose with the portable one on
// a small fixed block before trusting it with the weights.
#include "engines/common/Float16.h"
#include "engines/common/KernelCheckInputs.h"
#include "engines/llm/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace llm {
namespace {
// The block: two whole blocks of tile rows and part of a third, five groups (an
// odd count, as real widths have), a prefill of two whole 16-token passes (a
// real prompt's step makes many: every pass after the first must find its own
// tokens) and a tail that meets every shorter pass size of the kernels (8, 4
// and 1 tokens), and a decode step; attention at the real head width over keys
// that fill one chunk and part of the next.
constexpr int checkRows = 40;
constexpr int checkCols = 320;
constexpr int prefillTokens = 2 * 16 + 8 + 4 + 1;
constexpr int headDim = 128;
constexpr int queriesPerKeyHead = 4;
constexpr int contextKeys = 40;
constexpr int prefillQueries = 5;

using kernelcheck::Numbers;

// Scales that are powers of two and whole biases, and inputs whose groups each
// reach ±127 so their step is exactly 1: every sum any kernel forms is then an
// exact float, and every set must give the same bits.
struct Products {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint16_t> scales, biases;
    std::vector<std::byte> tileBytes;
    QuantizedMatrix matrix;
    std::vector<float> inputs;

    Products()
    {
        Numbers numbers;
        packed.resize(std::size_t(checkRows) * checkCols / 2);
        for (std::uint8_t& byte : packed)
            byte = std::uint8_t(numbers.next());
        constexpr float powers[] = {0.25f, 0.5f, 1.0f, 2.0f};
        for (int i = 0; i < checkRows * checkCols / 64; ++i) {
            const std::uint32_t n = numbers.next();
            scales.push_back(engines::floatToBf16((n & 1 ? -1.0f : 1.0f) * powers[n >> 1 & 3]));
            biases.push_back(engines::floatToBf16(float(int(n >> 3 & 3) - 2)));
        }
        matrix = {reinterpret_cast<const std::byte*>(packed.data()), reinterpret_cast<const std::byte*>(scales.data()),
                  reinterpret_cast<const std::byte*>(biases.data()), checkRows, checkCols};
        // The tiled kernels load whole cache lines, as from the model's own tiles.
        tileBytes.resize(tiledBytes(checkRows, checkCols) + 64);
        std::byte* tiles = tileBytes.data() + (64 - reinterpret_cast<std::uintptr_t>(tileBytes.data()) % 64) % 64;
        tileBlocks(matrix, 0, (checkRows + tileRows - 1) / tileRows, tiles);
        matrix.tiles = tiles;

        inputs.resize(std::size_t(prefillTokens) * checkCols);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            inputs[i] = i % 64 == 0 ? (numbers.next() & 1 ? 127.0f : -127.0f) : float(int(numbers.next() % 255) - 127);
    }

    std::vector<float> run(const KernelSet& kernels, int firstToken, int tokens) const
    {
        std::vector<std::int8_t> values(std::size_t(tokens) * checkCols);
        std::vector<float> steps(values.size() / 64), sums(values.size() / 64);
        for (int t = 0; t < tokens; ++t)
            quantizeActivations(kernels, inputs.data() + std::size_t(firstToken + t) * checkCols, checkCols,
                                values.data() + std::size_t(t) * checkCols, steps.data() + std::size_t(t) * checkCols / 64,
                                sums.data() + std::size_t(t) * checkCols / 64);
        std::vector<float> out(std::size_t(tokens) * checkRows);
        kernels.matmul(matrix, 0, checkRows, {tokens, checkCols, values.data(), steps.data(), sums.data()}, out.data(),
                       checkRows);
        return out;
    }
};

struct Attending {
    std::vector<std::uint16_t> keys, values;
    std::vector<float> queries;

    Attending()
    {
        Numbers numbers;
        for (int i = 0; i < contextKeys * headDim; ++i) {
            keys.push_back(engines::floatToBf16(numbers.unit()));
            values.push_back(engines::floatToBf16(numbers.unit()));
        }
        // Large enough that some rows' weights are far apart, as trained models' are.
        for (int i = 0; i < prefillQueries * queriesPerKeyHead * headDim; ++i)
            queries.push_back(4.0f * numbers.unit());
    }

    std::vector<float> run(const KernelSet& kernels, int tokens, int firstPosition) const
    {
        const std::size_t stride = std::size_t(queriesPerKeyHead) * headDim;
        std::vector<float> out(std::size_t(tokens) * stride);
        kernels.attend({queries.data(), out.data(), stride, keys.data(), values.data(), tokens, queriesPerKeyHead, headDim,
                        firstPosition, float(1.0 / std::sqrt(double(headDim)))});
        return out;
    }
};

double worstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = std::fabs(double(a[i]) - double(b[i]));
        worst = std::isnan(difference) ? INFINITY : std::max(worst, difference);
    }
    return worst;
}

bool distrusted(const KernelSet& kernels) { return kernelcheck::namedIn(distrustedKernelsVariable, kernels.name); }
} // namespace

KernelCheck checkAgainstPortable(const KernelSet& kernels)
{
    const Products products;
    const Attending attending;
    KernelCheck check;
    for (const auto& [first, tokens] : {std::pair(0, prefillTokens), std::pair(prefillTokens - 1, 1)})
        check.worstProduct = std::max(check.worstProduct, worstDifference(products.run(kernels, first, tokens),
                                                                          products.run(portableKernels, first, tokens)));
    for (const auto& [tokens, firstPosition] : {std::pair(prefillQueries, contextKeys - prefillQueries), std::pair(1, contextKeys - 1)})
        check.worstAttention = std::max(check.worstAttention, worstDifference(attending.run(kernels, tokens, firstPosition),
                                                                              attending.run(portableKernels, tokens, firstPosition)));
    if (distrusted(kernels))
        check.worstProduct += 1;
    return check;
}

const KernelSet& firstSoundKernels(std::span<const KernelSet* const> sets)
{
    return kernelcheck::firstSound(sets, kernelLog, [](const KernelSet& kernels) -> std::optional<std::string> {
        const KernelCheck check = checkAgainstPortable(kernels);
        if (check.passed())
            return std::nullopt;
        std::ostringstream differences;
        differences << "products by " << check.worstProduct << ", attention by " << check.worstAttention;
        return differences.str();
    });
}

} // namespace llm

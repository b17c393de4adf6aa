// Every kernel set this build holds (skipped where the processor lacks it),
// and the AMX set's code on an emulation of its instructions, against exact
// products, on shapes that hit each code path: a lone token, token counts
// between the kernels' pass sizes and past a 64-token block, group counts that
// are odd and that cross a 16- or 32-group chunk, rows that start and end
// inside a block of rows.
#include "EmulatedAmx.h"

#include "engines/common/Float16.h"
#include "engines/llm/Kernels.h"
#include "support/EngineLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {
struct RandomMatrix {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint16_t> scales, biases;
    std::vector<double> dequantized;
    std::vector<std::byte> tiles;
    llm::QuantizedMatrix view;

    RandomMatrix(int rows, int cols, std::mt19937& random)
    {
        std::uniform_int_distribution<int> nibble(0, 15);
        std::normal_distribution<float> normal(0.0f, 0.05f);
        packed.resize(std::size_t(rows) * cols / 2);
        for (std::uint8_t& byte : packed)
            byte = std::uint8_t(nibble(random) | nibble(random) << 4);
        for (int i = 0; i < rows * cols / 64; ++i) {
            scales.push_back(engines::floatToBf16(normal(random))); // either sign, as real files have
            biases.push_back(engines::floatToBf16(normal(random) * 8));
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const std::uint8_t byte = packed[std::size_t(r) * cols / 2 + c / 2];
                const int q = c % 2 ? byte >> 4 : byte & 0x0f;
                const std::size_t g = std::size_t(r) * cols / 64 + c / 64;
                dequantized.push_back(double(engines::bf16ToFloat(scales[g])) * q + engines::bf16ToFloat(biases[g]));
            }
        }
        view = {reinterpret_cast<const std::byte*>(packed.data()), reinterpret_cast<const std::byte*>(scales.data()),
                reinterpret_cast<const std::byte*>(biases.data()), rows, cols};
        // The model's tiles start on a cache line, as the kernels' aligned loads need.
        tiles.resize(llm::tiledBytes(rows, cols) + 64);
        std::byte* aligned = tiles.data() + (64 - reinterpret_cast<std::uintptr_t>(tiles.data()) % 64) % 64;
        llm::tileBlocks(view, 0, (rows + llm::tileRows - 1) / llm::tileRows, aligned);
        view.tiles = aligned;
    }
};

// The value a kernel set's order keeps for column c of a quantized row.
std::int8_t valueAt(const llm::KernelSet& kernels, const std::vector<std::int8_t>& row, int c)
{
    const int group = c / 64 * 64, j = c % 64;
    return kernels.order == llm::ActivationOrder::columns ? row[std::size_t(c)]
                                                          : row[std::size_t(group + (j & 1) * 32 + (j >> 1))];
}

bool runsHere(const llm::KernelSet& kernels)
{
    if (&kernels == &EmulatedAmx::kernels)
        return EmulatedAmx::runsHere();
    const auto supported = llm::supportedKernels();
    return std::find(supported.begin(), supported.end(), &kernels) != supported.end();
}

class KernelsTest : public ::testing::TestWithParam<const llm::KernelSet*> {};

// Two references: the exact product of the dequantized weights with the int8
// inputs the kernel was given, scale and bias terms alike (only float rounding
// may differ), and the double-precision product of the float inputs, within
// the error that rounding them to int8 allows.
TEST_P(KernelsTest, MatchesTheExactProductOfItsInputs)
{
    const llm::KernelSet& kernels = *GetParam();
    if (!runsHere(kernels))
        GTEST_SKIP() << "this processor does not run the " << kernels.name << " kernels";
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (int cols : {64, 320, 1088, 2112}) {
        const int rows = 37;
        const RandomMatrix matrix(rows, cols, random);
        for (int tokens : {1, 3, 11, 21, 67}) {
            std::vector<float> input(std::size_t(tokens) * cols);
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = i % std::size_t(cols) == 5 ? 40.0f : normal(random); // an outlier channel, as real activations have
            std::vector<std::int8_t> values(input.size());
            std::vector<float> steps(input.size() / 64), sums(input.size() / 64);
            for (int t = 0; t < tokens; ++t)
                llm::quantizeActivations(kernels, input.data() + t * cols, cols, values.data() + t * cols,
                                         steps.data() + t * cols / 64, sums.data() + t * cols / 64);
            const llm::QuantizedActivations activations{tokens, cols, values.data(), steps.data(), sums.data()};
            // Rows from 2 to 35: both ends inside a block of rows.
            std::vector<float> out(std::size_t(tokens) * rows, NAN);
            kernels.matmul(matrix.view, 2, rows - 2, activations, out.data(), rows);

            for (int t = 0; t < tokens; ++t) {
                const std::vector<std::int8_t> row(values.begin() + t * cols, values.begin() + (t + 1) * cols);
                for (int r : {0, 1, rows - 2, rows - 1})
                    EXPECT_TRUE(std::isnan(out[std::size_t(t) * rows + r])) << kernels.name << " wrote row " << r;
                for (int r = 2; r < rows - 2; ++r) {
                    double exact = 0, magnitude = 0, fromFloats = 0, bound = 0;
                    for (int g = 0; g < cols / 64; ++g) {
                        std::int64_t dot = 0, sum = 0;
                        for (int c = g * 64; c < g * 64 + 64; ++c) {
                            const std::uint8_t byte = matrix.packed[std::size_t(r) * cols / 2 + c / 2];
                            dot += (c % 2 ? byte >> 4 : byte & 0x0f) * valueAt(kernels, row, c);
                            sum += valueAt(kernels, row, c);
                        }
                        const std::size_t at = std::size_t(r) * cols / 64 + g;
                        const double step = steps[std::size_t(t) * cols / 64 + g];
                        const double scaled = double(engines::bf16ToFloat(matrix.scales[at])) * step * double(dot);
                        const double bias = double(engines::bf16ToFloat(matrix.biases[at])) * step * double(sum);
                        exact += scaled + bias;
                        magnitude += std::fabs(scaled) + std::fabs(bias);
                    }
                    for (int c = 0; c < cols; ++c) {
                        // Rounding an input to its group's int8 step moves it by half a step at most.
                        const double w = matrix.dequantized[std::size_t(r) * cols + c];
                        const double x = input[std::size_t(t) * cols + c];
                        fromFloats += w * x;
                        bound += std::fabs(w) * (steps[std::size_t(t * cols + c) / 64] / 2 + std::fabs(x) * 1e-5);
                    }
                    const float got = out[std::size_t(t) * rows + r];
                    EXPECT_NEAR(got, exact, 1e-5 * magnitude) << kernels.name << " cols " << cols << " tokens " << tokens << " row " << r;
                    EXPECT_NEAR(got, fromFloats, bound) << kernels.name << " cols " << cols << " tokens " << tokens << " row " << r;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, KernelsTest, ::testing::ValuesIn(llm::builtKernels()),
                         [](const auto& param) { return std::string(param.param->name); });
INSTANTIATE_TEST_SUITE_P(Emulated, KernelsTest, ::testing::Values(&EmulatedAmx::kernels),
                         [](const auto&) { return std::string("amx"); });
} // namespace

namespace {
// Every set this processor runs agrees with the portable one at the load check:
// products to the bit, attention within rounding.
TEST(KernelCheckTest, EverySetThisProcessorRunsPassesTheLoadCheck)
{
    for (const llm::KernelSet* kernels : llm::supportedKernels()) {
        const llm::KernelCheck check = llm::checkAgainstPortable(*kernels);
        EXPECT_EQ(check.worstProduct, 0.0) << kernels->name;
        EXPECT_LE(check.worstAttention, llm::KernelCheck::attentionTolerance) << kernels->name;
    }
}

// A set whose products or attention are off, however slightly, is passed over
// for the next one, with one line naming it and how far off it was.
const llm::KernelSet* perturbedBase = nullptr;

llm::KernelSet perturbed(const llm::KernelSet& base, bool products)
{
    perturbedBase = &base;
    llm::KernelSet set = base;
    set.name = "perturbed";
    if (products) {
        set.matmul = [](const llm::QuantizedMatrix& w, int rowBegin, int rowEnd, const llm::QuantizedActivations& input,
                        float* out, std::size_t outStride) {
            perturbedBase->matmul(w, rowBegin, rowEnd, input, out, outStride);
            out[outStride * std::size_t(input.tokens - 1) + std::size_t(rowEnd - 1)] += 0.25f;
        };
    } else {
        set.attend = [](const llm::AttentionBlock& block) {
            perturbedBase->attend(block);
            block.out[block.dim - 1] += 1e-4f;
        };
    }
    return set;
}

TEST(KernelCheckTest, ASetThatDisagreesIsPassedOver)
{
    const llm::KernelSet& fastest = *llm::supportedKernels().front();
    for (const bool products : {true, false}) {
        const llm::KernelSet broken = perturbed(fastest, products);
        const llm::KernelSet* sets[] = {&broken, &fastest, &llm::portableKernels};
        const EngineLogLines lines;
        const llm::KernelSet& chosen = llm::firstSoundKernels(sets);
        const std::string log = lines.text();
        EXPECT_EQ(&chosen, &fastest);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("perturbed"), std::string::npos) << log;
        EXPECT_NE(log.find(products ? "products by 0.25" : "attention by 0.0001"), std::string::npos) << log;
        EXPECT_NE(log.find("using " + std::string(fastest.name)), std::string::npos) << log;
    }
}
} // namespace

namespace {
// The AMX set's tile passes take 16 tokens each, and a real prompt's step makes
// many of them: the load check must see a pass after the first read its own
// tokens. Here the emulated AMX set passes the check, and fails it once its
// later passes read the first pass's inputs, or its steps and sums, in place of
// their own (what a pass that forgot where its tokens start reads).
enum class FirstPassReread { inputs, stepsAndSums };

template <FirstPassReread reread>
void amxRereadingTheFirstPass(const llm::QuantizedMatrix& w, int rowBegin, int rowEnd,
                              const llm::QuantizedActivations& input, float* out, std::size_t outStride)
{
    constexpr int passTokens = 16;
    const std::size_t groups = std::size_t(input.cols / 64);
    std::vector<std::int8_t> values(input.values, input.values + std::size_t(input.tokens) * input.cols);
    std::vector<float> steps(input.steps, input.steps + input.tokens * groups);
    std::vector<float> sums(input.sums, input.sums + input.tokens * groups);
    // Tokens past the whole passes go to the tail's own kernels, which read them right.
    for (int t = passTokens; t < input.tokens / passTokens * passTokens; ++t) {
        const int first = t % passTokens;
        if (reread == FirstPassReread::inputs) {
            std::copy_n(values.begin() + first * input.cols, input.cols, values.begin() + t * input.cols);
        } else {
            std::copy_n(steps.begin() + first * groups, groups, steps.begin() + t * groups);
            std::copy_n(sums.begin() + first * groups, groups, sums.begin() + t * groups);
        }
    }
    EmulatedAmx::kernels.matmul(w, rowBegin, rowEnd, {input.tokens, input.cols, values.data(), steps.data(), sums.data()},
                                out, outStride);
}

TEST(KernelCheckTest, FailsAnAmxSetWhosePassesAfterTheFirstReadTheFirstPassesTokens)
{
    if (!EmulatedAmx::runsHere())
        GTEST_SKIP() << "the emulated AMX set takes its short tails on AVX2, which this processor lacks";
    const llm::KernelCheck sound = llm::checkAgainstPortable(EmulatedAmx::kernels);
    EXPECT_TRUE(sound.passed()) << "products by " << sound.worstProduct << ", attention by " << sound.worstAttention;

    const struct {
        const char* reread;
        decltype(llm::KernelSet::matmul) matmul;
    } faults[] = {{"inputs", amxRereadingTheFirstPass<FirstPassReread::inputs>},
                  {"steps and sums", amxRereadingTheFirstPass<FirstPassReread::stepsAndSums>}};
    for (const auto& [reread, matmul] : faults) {
        llm::KernelSet rereading = EmulatedAmx::kernels;
        rereading.matmul = matmul;
        const llm::KernelCheck check = llm::checkAgainstPortable(rereading);
        EXPECT_FALSE(check.passed()) << "later passes reread the first pass's " << reread << ": products off by "
                                     << check.worstProduct;
    }
}
} // namespace

// The hand-written kernels against plain double-precision loops, once per kernel
// set (a set this CPU lacks is skipped), at sizes that leave ragged ends (row
// counts that are not a multiple of a tile or a panel, widths that are not a
// multiple of a cache line or a vector).
#include "WhisperTestSupport.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/Whisper.h"
#include "support/EngineLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace whisper;

namespace {

// Values that are exact in float16, so the float32 and float16 paths must agree.
std::vector<float> values(std::size_t count, int seed)
{
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>((static_cast<int>(i) * 37 + seed * 11) % 29 - 14) / 16.0f;
    return out;
}

std::vector<std::uint16_t> halves(const std::vector<float>& floats)
{
    std::vector<std::uint16_t> out(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i)
        out[i] = floatToHalf(floats[i]);
    return out;
}

double geluOf(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

class WhisperKernels : public ::testing::TestWithParam<kernels::Level> {
protected:
    void SetUp() override
    {
        if (GetParam() > kernels::detectedLevel())
            GTEST_SKIP() << "this processor has no " << kernels::levelName(GetParam());
    }

    const kernels::KernelSet& set = kernels::kernelsAt(GetParam());
};

}

INSTANTIATE_TEST_SUITE_P(Sets, WhisperKernels,
                         ::testing::Values(kernels::Level::portable, kernels::Level::avx2, kernels::Level::avx512),
                         [](const auto& set) { return std::string(kernels::levelName(set.param)); });

// One input row through three matrices at once (float32 and float16 panels, with
// and without bias, one with GELU), split over a pool so ranges straddle the
// matrices and end inside a panel.
TEST_P(WhisperKernels, OneRowProductsOfSeveralMatricesMatchPlainLoops)
{
    struct Shape {
        int out, in;
    };
    for (const Shape shape : {Shape{13, 37}, Shape{64, 64}, Shape{50, 100}, Shape{35, 512}}) {
        SCOPED_TRACE(std::to_string(shape.out) + "x" + std::to_string(shape.in));
        const std::size_t size = static_cast<std::size_t>(shape.out) * shape.in;
        const std::vector<float> w1 = values(size, 1), w2 = values(size, 2), w3 = values(size, 3);
        const std::vector<std::uint16_t> w2Panels = panelsOf(halves(w2).data(), shape.out, shape.in);
        const std::vector<float> bias = values(static_cast<std::size_t>(shape.out), 4), x = values(static_cast<std::size_t>(shape.in), 5);
        const Linear first{shape.out, shape.in, w1.data(), nullptr, bias.data()};
        const Linear second{shape.out, shape.in, nullptr, w2Panels.data(), nullptr};
        const Linear third{shape.out, shape.in, w3.data(), nullptr, bias.data()};

        std::vector<double> want(3 * static_cast<std::size_t>(shape.out));
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < shape.out; ++j) {
                const std::vector<float>& w = m == 0 ? w1 : m == 1 ? w2 : w3;
                double sum = m == 1 ? 0.0 : bias[j];
                for (int i = 0; i < shape.in; ++i)
                    sum += static_cast<double>(w[static_cast<std::size_t>(j) * shape.in + i]) * x[i];
                want[static_cast<std::size_t>(m) * shape.out + j] = m == 2 ? geluOf(sum) : sum;
            }

        engines::ThreadPool pool(3);
        std::vector<float> got(3 * static_cast<std::size_t>(shape.out), -1.0f);
        float* const y = got.data();
        kernels::linear(set, {{first, y}, {second, y + shape.out}, {third, y + 2 * shape.out, kernels::Then::gelu}}, x.data(), 1, pool);
        for (std::size_t j = 0; j < got.size(); ++j)
            EXPECT_NEAR(got[j], want[j], 1e-4) << "output " << j;
    }
}

// The feed-forward block added to a residual, for one row, a few rows (blocks of
// output columns) and many rows (blocks of rows), through float16 panels into
// float32 weights and the other way round.
TEST_P(WhisperKernels, FeedForwardAddsToTheResidualForAnyNumberOfRows)
{
    const int in = 24, middle = 40, out = 20;
    const std::vector<float> w1 = values(static_cast<std::size_t>(middle) * in, 1), b1 = values(middle, 2);
    const std::vector<float> w2 = values(static_cast<std::size_t>(out) * middle, 3), b2 = values(out, 4);
    const std::vector<std::uint16_t> w1Panels = panelsOf(halves(w1).data(), middle, in);
    const std::vector<std::uint16_t> w2Panels = panelsOf(halves(w2).data(), out, middle);
    struct Weights {
        const char* name;
        Linear fc1, fc2;
    };
    const Weights layouts[] = {
        {"fc1 in panels", {middle, in, nullptr, w1Panels.data(), b1.data()}, {out, middle, w2.data(), nullptr, b2.data()}},
        {"fc2 in panels", {middle, in, w1.data(), nullptr, b1.data()}, {out, middle, nullptr, w2Panels.data(), b2.data()}},
    };
    engines::ThreadPool pool(3);
    for (const int rows : {1, 5, 200}) {
        SCOPED_TRACE(rows);
        const std::vector<float> x = values(static_cast<std::size_t>(rows) * in, 5);
        const std::vector<float> residual = values(static_cast<std::size_t>(rows) * out, 6);
        std::vector<double> want(residual.begin(), residual.end());
        for (int r = 0; r < rows; ++r) {
            std::vector<double> wide(middle);
            for (int m = 0; m < middle; ++m) {
                double sum = b1[m];
                for (int i = 0; i < in; ++i)
                    sum += static_cast<double>(w1[static_cast<std::size_t>(m) * in + i]) * x[static_cast<std::size_t>(r) * in + i];
                wide[m] = geluOf(sum);
            }
            for (int o = 0; o < out; ++o) {
                double sum = b2[o];
                for (int m = 0; m < middle; ++m)
                    sum += w2[static_cast<std::size_t>(o) * middle + m] * wide[m];
                want[static_cast<std::size_t>(r) * out + o] += sum;
            }
        }
        for (const Weights& layout : layouts) {
            SCOPED_TRACE(layout.name);
            std::vector<float> y = residual, scratch(static_cast<std::size_t>(rows) * middle);
            kernels::feedForward(set, layout.fc1, layout.fc2, x.data(), rows, scratch.data(), y.data(), pool);
            for (std::size_t j = 0; j < y.size(); ++j)
                ASSERT_NEAR(y[j], want[j], 1e-4) << "output " << j;
        }
    }
}

// The decoder's attention loops against exact sums: dot products with float32
// rows and float16 panels, and weighted sums of float32 rows.
TEST_P(WhisperKernels, AttentionLoopsMatchExactSums)
{
    for (const int width : {64, 40, 7}) {
        for (const int count : {21, 37}) {
            SCOPED_TRACE(std::to_string(count) + " rows of " + std::to_string(width));
            const std::vector<float> rows = values(static_cast<std::size_t>(count) * width, 6);
            const std::vector<std::uint16_t> panels = panelsOf(halves(rows).data(), count, width);
            const std::vector<float> x = values(static_cast<std::size_t>(width), 7), weights = values(count, 8);
            std::vector<float> dots(count), panelDots(count), sum(width);
            kernels::rowDots(set, rows.data(), count, width, x.data(), dots.data());
            kernels::panelDots(set, panels.data(), width, count, x.data(), panelDots.data());
            kernels::weightedRows(set, rows.data(), count, width, weights.data(), sum.data());
            for (int j = 0; j < count; ++j) {
                double want = 0;
                for (int i = 0; i < width; ++i)
                    want += static_cast<double>(rows[static_cast<std::size_t>(j) * width + i]) * x[i];
                EXPECT_NEAR(dots[j], want, 1e-5) << "row " << j;
                EXPECT_NEAR(panelDots[j], want, 1e-5) << "row " << j;
            }
            for (int i = 0; i < width; ++i) {
                double want = 0;
                for (int j = 0; j < count; ++j)
                    want += static_cast<double>(weights[j]) * rows[static_cast<std::size_t>(j) * width + i];
                EXPECT_NEAR(sum[i], want, 1e-5) << "column " << i;
            }
        }
    }
}

// Every row against every row, per head, for row counts that end inside a tile,
// a chunk of keys and a block of queries, and head widths that are not a multiple
// of a vector.
TEST_P(WhisperKernels, SelfAttentionMatchesExactSoftmaxOfProducts)
{
    struct Shape {
        int rows, width, heads;
    };
    engines::ThreadPool pool(3);
    for (const Shape shape : {Shape{1, 64, 1}, Shape{37, 128, 2}, Shape{70, 48, 2}, Shape{203, 64, 1}}) {
        SCOPED_TRACE(std::to_string(shape.rows) + " rows of " + std::to_string(shape.width) + ", "
                     + std::to_string(shape.heads) + " heads");
        const std::size_t size = static_cast<std::size_t>(shape.rows) * shape.width;
        std::vector<float> q = values(size, 1), k = values(size, 2), v = values(size, 3);
        for (std::size_t i = 0; i < size; ++i)
            q[i] *= 3.0f;  // sharper than uniform weights
        const int headWidth = shape.width / shape.heads;
        std::vector<double> want(size);
        for (int h = 0; h < shape.heads; ++h)
            for (int i = 0; i < shape.rows; ++i) {
                std::vector<double> scores(shape.rows);
                double peak = -1e300, total = 0;
                for (int j = 0; j < shape.rows; ++j) {
                    double dot = 0;
                    for (int c = 0; c < headWidth; ++c)
                        dot += static_cast<double>(q[static_cast<std::size_t>(i) * shape.width + h * headWidth + c])
                               * k[static_cast<std::size_t>(j) * shape.width + h * headWidth + c];
                    scores[j] = dot / std::sqrt(static_cast<double>(headWidth));
                    peak = std::max(peak, scores[j]);
                }
                for (double& score : scores)
                    total += score = std::exp(score - peak);
                for (int c = 0; c < headWidth; ++c) {
                    double sum = 0;
                    for (int j = 0; j < shape.rows; ++j)
                        sum += scores[j] * v[static_cast<std::size_t>(j) * shape.width + h * headWidth + c];
                    want[static_cast<std::size_t>(i) * shape.width + h * headWidth + c] = sum / total;
                }
            }
        std::vector<float> got(size, -7.0f);
        kernels::selfAttention(set, q.data(), k.data(), v.data(), shape.rows, shape.width, shape.heads, got.data(), pool);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_NEAR(got[i], want[i], 2e-6) << "value " << i;
    }
}

// Softmax and log Σ exp over rows with -inf entries, differences beyond float's
// range of e^x, and lengths that end inside a vector; a row of only -inf gives
// zeros and -inf.
TEST_P(WhisperKernels, SoftmaxAndLogSumExpMatchDoublePrecision)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<float>> rows{{0.5f}, {-inf, -inf, -inf}, {1.0f, -inf, 2.0f, -inf, 3.0f}};
    std::vector<float> wide = values(53, 9);
    wide[7] = 120.0f;
    wide[20] = -inf;
    wide[30] = 30.0f;  // 90 below the peak: e^-90 is below float's smallest normal
    rows.push_back(wide);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size());
        double peak = -INFINITY, total = 0;
        for (float value : row)
            peak = std::max(peak, static_cast<double>(value));
        for (float value : row)
            total += peak == -INFINITY ? 0.0 : std::exp(value - peak);
        const double got = kernels::logSumExp(set, row.data(), static_cast<int>(row.size()));
        if (peak == -INFINITY)
            EXPECT_EQ(got, -INFINITY);
        else
            EXPECT_NEAR(got, peak + std::log(total), 1e-6);
        std::vector<float> weights = row;
        kernels::softmax(set, weights.data(), static_cast<int>(weights.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_NEAR(weights[i], peak == -INFINITY ? 0.0 : std::exp(row[i] - peak) / total, 1e-7) << i;
    }
}

// Rounding to float16 is to nearest with ties to even, subnormals and overflow
// included, the same on every kernel set.
TEST_P(WhisperKernels, ToHalvesRoundsLikeTheScalarConversion)
{
    const std::vector<float> floats{0.0f,       -0.0f,      1.0f,     1.0f + 0x1p-11f, 1.0f + 0x1p-11f + 0x1p-23f,
                                    1.0f + 3 * 0x1p-11f, 0x1p-24f, 0x1p-25f, 3 * 0x1p-25f, 65504.0f,
                                    65520.0f, -70000.0f, 6.1e-5f,  -0.333333f, 12345.678f, 1e-8f, 0.1f};
    const std::vector<std::uint16_t> want = halves(floats);
    std::vector<std::uint16_t> got(floats.size());
    kernels::toHalves(set, floats.data(), got.data(), got.size());
    for (std::size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << floats[i];
}

// The set named by MIRVEL_WHISPER_KERNELS is the one in use, never one this CPU
// lacks; ctest runs the reference tests once per set this way.
TEST(WhisperKernelChoice, FollowsTheEnvironment)
{
    const char* named = std::getenv("MIRVEL_WHISPER_KERNELS");
    if (!named)
        GTEST_SKIP() << "MIRVEL_WHISPER_KERNELS is not set";
    const auto level = kernels::levelNamed(named);
    ASSERT_TRUE(level) << named;
    if (*level > kernels::detectedLevel())
        GTEST_SKIP() << "this processor has no " << named;
    EXPECT_STREQ(kernels::checkedKernels().name, named);
    EXPECT_FALSE(kernels::levelNamed("avx3"));
}

namespace {

// Every set this processor runs agrees with the portable one at the load check.
TEST(WhisperKernelCheck, EverySetThisProcessorRunsPassesIt)
{
    for (const auto level : {kernels::Level::portable, kernels::Level::avx2, kernels::Level::avx512}) {
        if (level > kernels::detectedLevel())
            continue;
        const kernels::KernelCheck check = kernels::checkAgainstPortable(kernels::kernelsAt(level));
        EXPECT_EQ(check.differentConversions, 0) << kernels::levelName(level);
        EXPECT_LE(check.worstRelative, kernels::KernelCheck::tolerance) << kernels::levelName(level);
    }
}

// A set whose conversions or products are off, however slightly, is passed over
// for the next one, with one line naming it and how far off it was.
const kernels::KernelSet* perturbedBase = nullptr;

TEST(WhisperKernelCheck, ASetThatDisagreesIsPassedOver)
{
    const kernels::KernelSet& fastest = kernels::kernelsAt(kernels::detectedLevel());
    perturbedBase = &fastest;
    kernels::KernelSet roundsOneHalfWrong = fastest, geluOff = fastest;
    roundsOneHalfWrong.name = geluOff.name = "perturbed";
    roundsOneHalfWrong.toHalves = [](const float* floats, std::uint16_t* halves, std::size_t count) {
        perturbedBase->toHalves(floats, halves, count);
        halves[count - 1] ^= 1;
    };
    geluOff.gelu = [](float* values, std::size_t count) {
        perturbedBase->gelu(values, count);
        values[0] += 1e-4f;
    };
    for (const auto& [broken, expected] : {std::pair(&roundsOneHalfWrong, "1 conversions differ"),
                                           std::pair(&geluOff, "0 conversions differ, other results by 9.9")}) {
        const kernels::KernelSet* sets[] = {broken, &fastest, &kernels::portableKernels};
        const EngineLogLines lines;
        const kernels::KernelSet& chosen = kernels::firstSoundKernels(sets);
        const std::string log = lines.text();
        EXPECT_EQ(&chosen, &fastest);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("perturbed"), std::string::npos) << log;
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_NE(log.find("using " + std::string(fastest.name)), std::string::npos) << log;
    }
}

// A model whose set fails the check runs on the next one down; with every
// faster set distrusted it transcribes exactly as on the portable set.
TEST(WhisperKernelCheck, AModelFallsBackFromASetThatFailsIt)
{
    const char* chosen = std::getenv("MIRVEL_WHISPER_KERNELS");
    if (chosen)
        GTEST_SKIP() << "MIRVEL_WHISPER_KERNELS is set";
    const std::vector<float> audio = WhisperTest::readFloats(WhisperTest::fixture("tiny-f32") / "audio.f32");
    const auto transcriptOf = [&](Model& model) {
        DecodingOptions options;
        options.language = "en";
        return model.transcribe(audio, options).segments;
    };
    std::string faster;
    for (int level = static_cast<int>(kernels::detectedLevel()); level > 0; --level) {
        const char* name = kernels::levelName(static_cast<kernels::Level>(level));
        ::setenv("MIRVEL_WHISPER_KERNELS", name, 1);
        ::setenv(kernels::distrustedKernelsVariable, name, 1);
        EXPECT_STREQ(Model::load(WhisperTest::fixture("tiny-f32"), 2)->kernelName(),
                     kernels::levelName(static_cast<kernels::Level>(level - 1)));
        faster += std::string(faster.empty() ? "" : ",") + name;
    }
    ::unsetenv("MIRVEL_WHISPER_KERNELS");
    ::setenv(kernels::distrustedKernelsVariable, faster.c_str(), 1);
    const auto fallenBack = Model::load(WhisperTest::fixture("tiny-f32"), 2);
    ::unsetenv(kernels::distrustedKernelsVariable);
    ::setenv("MIRVEL_WHISPER_KERNELS", "portable", 1);
    const auto portable = Model::load(WhisperTest::fixture("tiny-f32"), 2);
    ::unsetenv("MIRVEL_WHISPER_KERNELS");
    EXPECT_STREQ(fallenBack->kernelName(), "portable");
    const auto got = transcriptOf(*fallenBack), want = transcriptOf(*portable);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tokens, want[i].tokens);
        EXPECT_EQ(got[i].start, want[i].start);
    }
}

// Only the name of a set this processor runs is taken; any other fails the
// load, saying which sets it runs.
TEST(WhisperKernelVariable, RefusesNamesOfSetsThisProcessorCannotRun)
{
    if (std::getenv(kernels::kernelsVariable))
        GTEST_SKIP() << kernels::kernelsVariable << " is set";
    std::vector<std::string> refused = {"bogus", "amx", "avx-512", "AVX2", " avx2"};
    std::string runs;
    for (int level = 2; level >= 0; --level) {
        const auto set = static_cast<kernels::Level>(level);
        if (set > kernels::detectedLevel())
            refused.push_back(kernels::levelName(set));
        else
            runs += std::string(runs.empty() ? "" : ", ") + kernels::levelName(set);
    }
    for (const std::string& name : refused) {
        ::setenv(kernels::kernelsVariable, name.c_str(), 1);
        try {
            kernels::checkedKernels();
            ADD_FAILURE() << name << " was taken";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "MIRVEL_WHISPER_KERNELS asks for the kernels \"" + name
                                                     + "\", which this processor cannot run; it runs " + runs + ".");
        }
    }
    ::unsetenv(kernels::kernelsVariable);
}

// The log names the set models run on, once however many load, and again when
// it changes.
TEST(WhisperKernelVariable, TheLogNamesTheSetThatRuns)
{
    if (std::getenv(kernels::kernelsVariable))
        GTEST_SKIP() << kernels::kernelsVariable << " is set";
    const std::string fastest = kernels::kernelsAt(kernels::detectedLevel()).name;
    if (fastest == "portable")
        GTEST_SKIP() << "this processor runs the portable set only";
    const EngineLogLines log;
    for (const char* wanted : {"portable", "portable", "", ""}) {
        ::setenv(kernels::kernelsVariable, wanted, 1);
        kernels::checkedKernels();
    }
    ::unsetenv(kernels::kernelsVariable);
    const EngineLogLines::Line running{engines::LogLevel::info, "whisper",
                                       "using the " + fastest + " speech-recognition kernels"};
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), running);
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), running), 1);
}

}

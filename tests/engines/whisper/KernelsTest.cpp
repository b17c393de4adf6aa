// The hand-written kernels against plain double-precision loops, on every kernel
// set this CPU has, at sizes that leave ragged ends (row counts that are not a
// multiple of four, widths that are not a multiple of a cache line or a vector).
#include "engines/whisper/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

template <class Test>
void onEveryKernelSet(Test test)
{
    const kernels::Level detected = kernels::detectedLevel();
    for (auto level : {kernels::Level::portable, kernels::Level::avx2, kernels::Level::avx512}) {
        if (level > detected)
            continue;
        kernels::setLevel(level);
        SCOPED_TRACE(kernels::levelName(level));
        test();
    }
    kernels::setLevel(detected);
}

}

// One input row through three matrices at once (float32 and float16, with and
// without bias, one with GELU), split over a pool so ranges straddle the matrices.
TEST(WhisperKernels, OneRowProductsOfSeveralMatricesMatchPlainLoops)
{
    struct Shape {
        int out, in;
    };
    for (const Shape shape : {Shape{13, 37}, Shape{64, 64}, Shape{50, 100}, Shape{35, 512}}) {
        SCOPED_TRACE(std::to_string(shape.out) + "x" + std::to_string(shape.in));
        const std::size_t size = static_cast<std::size_t>(shape.out) * shape.in;
        const std::vector<float> w1 = values(size, 1), w2 = values(size, 2), w3 = values(size, 3);
        const std::vector<std::uint16_t> w2Half = halves(w2);
        const std::vector<float> bias = values(static_cast<std::size_t>(shape.out), 4), x = values(static_cast<std::size_t>(shape.in), 5);
        const Linear first{shape.out, shape.in, w1.data(), nullptr, bias.data()};
        const Linear second{shape.out, shape.in, nullptr, w2Half.data(), nullptr};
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
        onEveryKernelSet([&] {
            std::vector<float> got(3 * static_cast<std::size_t>(shape.out), -1.0f);
            float* const y = got.data();
            kernels::linear({{first, y}, {second, y + shape.out}, {third, y + 2 * shape.out, kernels::Then::gelu}}, x.data(), 1, pool);
            for (std::size_t j = 0; j < got.size(); ++j)
                EXPECT_NEAR(got[j], want[j], 1e-4) << "output " << j;
        });
    }
}

// The feed-forward block added to a residual, for one row, a few rows (blocks of
// output columns) and many rows (blocks of rows), with float16 weights widened on
// the way.
TEST(WhisperKernels, FeedForwardAddsToTheResidualForAnyNumberOfRows)
{
    const int in = 24, middle = 40, out = 20;
    const std::vector<float> w1 = values(static_cast<std::size_t>(middle) * in, 1), b1 = values(middle, 2);
    const std::vector<float> w2 = values(static_cast<std::size_t>(out) * middle, 3), b2 = values(out, 4);
    const std::vector<std::uint16_t> w1Half = halves(w1);
    const Linear fc1{middle, in, nullptr, w1Half.data(), b1.data()};
    const Linear fc2{out, middle, w2.data(), nullptr, b2.data()};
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
        onEveryKernelSet([&] {
            std::vector<float> y = residual, scratch(static_cast<std::size_t>(rows) * middle);
            kernels::feedForward(fc1, fc2, x.data(), rows, scratch.data(), y.data(), pool);
            for (std::size_t j = 0; j < y.size(); ++j)
                ASSERT_NEAR(y[j], want[j], 1e-4) << "output " << j;
        });
    }
}

// Attention's inner loops over float16 keys and values agree with float32 ones.
TEST(WhisperKernels, RowDotsAndWeightedRowsInFloat16MatchFloat32)
{
    for (const int width : {64, 40, 7}) {
        SCOPED_TRACE(width);
        const int count = 21;
        const std::vector<float> rows = values(static_cast<std::size_t>(count) * width, 6);
        const std::vector<std::uint16_t> rowsHalf = halves(rows);
        const std::vector<float> x = values(static_cast<std::size_t>(width), 7), weights = values(count, 8);
        onEveryKernelSet([&] {
            std::vector<float> dots(count), dotsHalf(count), sum(width), sumHalf(width);
            kernels::rowDots(rows.data(), count, width, x.data(), dots.data());
            kernels::rowDots(rowsHalf.data(), count, width, x.data(), dotsHalf.data());
            kernels::weightedRows(rows.data(), count, width, weights.data(), sum.data());
            kernels::weightedRows(rowsHalf.data(), count, width, weights.data(), sumHalf.data());
            for (int j = 0; j < count; ++j)
                EXPECT_NEAR(dotsHalf[j], dots[j], 1e-5) << "row " << j;
            for (int i = 0; i < width; ++i)
                EXPECT_NEAR(sumHalf[i], sum[i], 1e-5) << "column " << i;
        });
    }
}

// Rounding to float16 is to nearest with ties to even, subnormals and overflow
// included, the same on every kernel set.
TEST(WhisperKernels, ToHalvesRoundsLikeTheScalarConversion)
{
    const std::vector<float> floats{0.0f,       -0.0f,      1.0f,     1.0f + 0x1p-11f, 1.0f + 0x1p-11f + 0x1p-23f,
                                    1.0f + 3 * 0x1p-11f, 0x1p-24f, 0x1p-25f, 3 * 0x1p-25f, 65504.0f,
                                    65520.0f, -70000.0f, 6.1e-5f,  -0.333333f, 12345.678f, 1e-8f, 0.1f};
    const std::vector<std::uint16_t> want = halves(floats);
    onEveryKernelSet([&] {
        std::vector<std::uint16_t> got(floats.size());
        kernels::toHalves(floats.data(), got.data(), got.size());
        for (std::size_t i = 0; i < floats.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << floats[i];
    });
}

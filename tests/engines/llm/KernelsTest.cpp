// Every kernel set this processor runs against a double-precision dot product
// with the dequantized weights, within the error that rounding the inputs to int8
// allows, on shapes that hit each code path: a lone token
// and token counts between the kernels' pass sizes, group counts that are odd and
// that cross a 16-group chunk.
#include "engines/llm/Bf16.h"
#include "engines/llm/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
struct RandomMatrix {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint16_t> scales, biases;
    std::vector<double> dequantized;
    llm::QuantizedMatrix view;

    RandomMatrix(int rows, int cols, std::mt19937& random)
    {
        std::uniform_int_distribution<int> nibble(0, 15);
        std::normal_distribution<float> normal(0.0f, 0.05f);
        packed.resize(std::size_t(rows) * cols / 2);
        for (std::uint8_t& byte : packed)
            byte = std::uint8_t(nibble(random) | nibble(random) << 4);
        for (int i = 0; i < rows * cols / 64; ++i) {
            scales.push_back(llm::floatToBf16(normal(random))); // either sign, as real files have
            biases.push_back(llm::floatToBf16(normal(random) * 8));
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const std::uint8_t byte = packed[std::size_t(r) * cols / 2 + c / 2];
                const int q = c % 2 ? byte >> 4 : byte & 0x0f;
                const std::size_t g = std::size_t(r) * cols / 64 + c / 64;
                dequantized.push_back(double(llm::bf16ToFloat(scales[g])) * q + llm::bf16ToFloat(biases[g]));
            }
        }
        view = {reinterpret_cast<const std::byte*>(packed.data()), reinterpret_cast<const std::byte*>(scales.data()),
                reinterpret_cast<const std::byte*>(biases.data()), rows, cols};
    }
};

TEST(KernelsTest, EveryKernelSetMatchesTheDequantizedProduct)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const llm::KernelSet* kernels : llm::supportedKernels()) {
        for (int cols : {64, 320, 1088}) {
            const int rows = 37;
            const RandomMatrix matrix(rows, cols, random);
            for (int tokens : {1, 3, 11}) {
                std::vector<float> input(std::size_t(tokens) * cols);
                for (std::size_t i = 0; i < input.size(); ++i)
                    input[i] = i % std::size_t(cols) == 5 ? 40.0f : normal(random); // an outlier channel, as real activations have
                std::vector<std::int8_t> values(input.size());
                std::vector<float> steps(input.size() / 64), sums(input.size() / 64);
                for (int t = 0; t < tokens; ++t)
                    llm::quantizeActivations(*kernels, input.data() + t * cols, cols, values.data() + t * cols,
                                             steps.data() + t * cols / 64, sums.data() + t * cols / 64);
                const llm::QuantizedActivations activations{tokens, cols, values.data(), steps.data(), sums.data()};
                std::vector<float> out(std::size_t(tokens) * rows, NAN);
                kernels->matmul(matrix.view, 2, rows, activations, out.data(), rows);

                for (int t = 0; t < tokens; ++t) {
                    EXPECT_TRUE(std::isnan(out[std::size_t(t) * rows])) << "wrote outside its rows";
                    for (int r = 2; r < rows; ++r) {
                        // Rounding an input to its group's int8 step moves it by half a step at most.
                        double exact = 0, bound = 0;
                        for (int c = 0; c < cols; ++c) {
                            const double w = matrix.dequantized[std::size_t(r) * cols + c];
                            const double x = input[std::size_t(t) * cols + c];
                            exact += w * x;
                            bound += std::fabs(w) * (steps[std::size_t(t * cols + c) / 64] / 2 + std::fabs(x) * 1e-5);
                        }
                        EXPECT_NEAR(out[std::size_t(t) * rows + r], exact, bound)
                            << kernels->name << " cols " << cols << " tokens " << tokens << " row " << r;
                    }
                }
            }
        }
    }
}
} // namespace

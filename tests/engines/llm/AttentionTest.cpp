// Every attention variant this processor runs against a double-precision causal
// softmax over the same bf16 keys and values: blocks that start deep in the
// cache (their keys cross several chunks; rows see different counts of keys,
// some none of the last chunk), head widths that do and do not fill whole
// vectors, and a lone token.
#include "engines/llm/Attention.h"
#include "engines/common/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
// One kernel to test; runs is false where the processor lacks the instructions it needs, and such
// a variant is skipped, not called.
struct Variant {
    const char* name;
    llm::AttentionKernel kernel;
    bool runs;
};

std::vector<Variant> variants()
{
    // Fills the processor feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    // The AVX2 kernel needs FMA as well, and the AVX-512 kernel needs the F, BW and VL extensions
    // together.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl");
    // The portable kernel runs everywhere, so every case is checked by at least one variant.
    return {{"avx512", llm::attendAvx512, avx512}, {"avx2", llm::attendAvx2, avx2}, {"portable", llm::attendPortable, true}};
}

TEST(AttentionTest, EveryVariantMatchesTheExactSoftmax)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    struct Case {
        int tokens, heads, dim, firstPosition;
    };
    // Fields are tokens, heads, dim and firstPosition: in the first case the rows see 71 to 77
    // keys, and the last block starts at position 0 with nothing cached before it.
    for (const Case& c : {Case{7, 4, 128, 70}, Case{5, 3, 40, 30}, Case{1, 4, 128, 130}, Case{8, 2, 64, 0}}) {
        const int positions = c.firstPosition + c.tokens;
        std::vector<std::uint16_t> keys, values;
        // Keys and values hold one row of dim per position, without a head index, so every query
        // head reads the same cache rows.
        for (int i = 0; i < positions * c.dim; ++i) {
            keys.push_back(engines::floatToBf16(normal(random) * 3)); // sharp weights: rescaling matters
            values.push_back(engines::floatToBf16(normal(random)));
        }
        // Eight spare floats end each token's row of queries and outputs; out starts as NaN there,
        // so a write past the heads shows.
        const std::size_t stride = std::size_t(c.heads * c.dim) + 8;
        std::vector<float> queries(stride * std::size_t(c.tokens));
        for (float& q : queries)
            q = normal(random);
        const float scale = 1.0f / std::sqrt(float(c.dim));

        for (const Variant& variant : variants()) {
            if (!variant.runs)
                continue;
            std::vector<float> out(queries.size(), NAN);
            variant.kernel({queries.data(), out.data(), stride, keys.data(), values.data(), c.tokens, c.heads, c.dim,
                            c.firstPosition, scale});
            for (int t = 0; t < c.tokens; ++t) {
                for (int j = 0; j < c.heads; ++j) {
                    const float* q = queries.data() + std::size_t(t) * stride + std::size_t(j) * c.dim;
                    // Causal: token t sits at position firstPosition + t and sees every position
                    // up to and including its own.
                    const int visible = c.firstPosition + t + 1;
                    std::vector<double> weights(static_cast<std::size_t>(visible));
                    // Subtracting the largest score keeps every exponent at most 0, so exp cannot
                    // overflow however sharp the weights are.
                    double largest = -INFINITY, total = 0;
                    for (int k = 0; k < visible; ++k) {
                        double dot = 0;
                        for (int d = 0; d < c.dim; ++d)
                            dot += double(q[d]) * engines::bf16ToFloat(keys[std::size_t(k * c.dim + d)]);
                        weights[std::size_t(k)] = dot * scale;
                        largest = std::max(largest, weights[std::size_t(k)]);
                    }
                    for (double& w : weights)
                        total += w = std::exp(w - largest);
                    for (int d = 0; d < c.dim; ++d) {
                        double expected = 0;
                        for (int k = 0; k < visible; ++k)
                            expected += weights[std::size_t(k)] / total * engines::bf16ToFloat(values[std::size_t(k * c.dim + d)]);
                        EXPECT_NEAR(out[std::size_t(t) * stride + std::size_t(j) * c.dim + std::size_t(d)], expected, 2e-5)
                            << variant.name << " token " << t << " head " << j << " dim " << d << " of " << c.dim;
                    }
                }
                EXPECT_TRUE(std::isnan(out[std::size_t(t) * stride + std::size_t(c.heads * c.dim)]))
                    << variant.name << " wrote past its heads";
            }
        }
    }
}
} // namespace

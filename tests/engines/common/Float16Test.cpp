// float16 and bfloat16 conversions: the scalar forms against values worked out
// by hand, and every vector form against the scalar ones, bit for bit.
// GCC 12's AVX-512 headers build their conversions from _mm256_undefined_si256(),
// which its own uninitialised-value warnings flag inside the header.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "engines/common/CpuFeatures.h"
#include "engines/common/Float16.h"
#include "engines/common/Float16Vectors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
using HalvesToFloats = void (*)(const std::uint16_t*, float*, std::size_t);
using FloatsToHalves = void (*)(const float*, std::uint16_t*, std::size_t);

std::vector<HalvesToFloats> widenings()
{
    std::vector<HalvesToFloats> forms{engines::halvesToFloatsPortable, engines::halvesToFloats};
    if (engines::cpuFeatures().avx2 && engines::cpuFeatures().f16c)
        forms.push_back(engines::halvesToFloatsF16c);
    if (engines::cpuFeatures().avx512f)
        forms.push_back(engines::halvesToFloatsAvx512);
    return forms;
}

std::vector<FloatsToHalves> narrowings()
{
    std::vector<FloatsToHalves> forms{engines::floatsToHalvesPortable, engines::floatsToHalves};
    if (engines::cpuFeatures().avx2 && engines::cpuFeatures().f16c)
        forms.push_back(engines::floatsToHalvesF16c);
    return forms;
}

TEST(Float16Test, ScalarConversionsRoundToNearestEven)
{
    struct Case {
        float value;
        std::uint16_t half;
        bool exact; // the value is a float16 one, so it widens back to itself
    };
    const Case cases[] = {
        {0.0f, 0x0000, true},
        {-0.0f, 0x8000, true},
        {1.0f, 0x3c00, true},
        {1.0f + 0x1p-11f, 0x3c00, false},            // a tie: to the even neighbour below
        {1.0f + 0x1p-11f + 0x1p-23f, 0x3c01, false}, // just past the tie
        {1.0f + 3 * 0x1p-11f, 0x3c02, false},        // a tie: to the even neighbour above
        {-2.5f, 0xc100, true},
        {65504.0f, 0x7bff, true}, // the largest half
        {65519.0f, 0x7bff, false},
        {65520.0f, 0x7c00, false}, // rounds past the largest: infinity
        {-70000.0f, 0xfc00, false},
        {6.103515625e-05f, 0x0400, true}, // the smallest normal
        {0x1p-24f, 0x0001, true},         // the smallest subnormal
        {0x1p-25f, 0x0000, false},        // half of it: a tie, to zero
        {3 * 0x1p-25f, 0x0002, false},    // a tie between 1 and 2: to 2
        {1e-8f, 0x0000, false},
        {std::numeric_limits<float>::infinity(), 0x7c00, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engines::floatToHalf(c.value), c.half) << c.value;
        if (c.exact) {
            EXPECT_EQ(engines::halfToFloat(c.half), c.value) << c.value;
        }
    }
    EXPECT_TRUE(std::isnan(engines::halfToFloat(engines::floatToHalf(std::nanf("")))));
}

TEST(Float16Test, EveryHalfWidensAlikeInEveryForm)
{
    std::vector<std::uint16_t> halves(65536 + 5); // a ragged end for the vector loops
    for (std::size_t i = 0; i < halves.size(); ++i)
        halves[i] = std::uint16_t(i);
    for (HalvesToFloats widen : widenings()) {
        std::vector<float> floats(halves.size());
        widen(halves.data(), floats.data(), floats.size());
        for (std::size_t i = 0; i < halves.size(); ++i) {
            const float want = engines::halfToFloat(halves[i]);
            if (std::isnan(want)) {
                ASSERT_TRUE(std::isnan(floats[i])) << std::hex << halves[i];
                continue;
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(floats[i]), std::bit_cast<std::uint32_t>(want))
                    << std::hex << halves[i];
        }
    }
    // Widening is exact, so narrowing gives every non-NaN half back.
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        const float value = engines::halfToFloat(std::uint16_t(bits));
        if (!std::isnan(value)) {
            ASSERT_EQ(engines::floatToHalf(value), bits) << std::hex << bits;
        }
    }
}

// A sweep over float bit patterns, normals, subnormals, huge values and ties among them.
TEST(Float16Test, EveryFormNarrowsLikeTheScalarConversion)
{
    std::vector<float> floats;
    for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += 4099) {
        const float value = std::bit_cast<float>(std::uint32_t(bits));
        if (!std::isnan(value))
            floats.push_back(value);
    }
    for (float tie : {1.0f + 0x1p-11f, 0x1p-25f, 3 * 0x1p-25f, -(1.0f + 3 * 0x1p-11f)})
        floats.push_back(tie);
    for (FloatsToHalves narrow : narrowings()) {
        std::vector<std::uint16_t> halves(floats.size());
        narrow(floats.data(), halves.data(), halves.size());
        for (std::size_t i = 0; i < floats.size(); ++i)
            ASSERT_EQ(halves[i], engines::floatToHalf(floats[i])) << floats[i];
    }
}

TEST(Float16Test, Bfloat16RoundsToNearestEvenAndKeepsNaN)
{
    struct Case {
        std::uint32_t bits;
        std::uint16_t bf16;
    };
    const Case cases[] = {
        {0x3f800000, 0x3f80}, // 1
        {0x3f808000, 0x3f80}, // a tie: to the even neighbour below
        {0x3f818000, 0x3f82}, // a tie: to the even neighbour above
        {0x3f808001, 0x3f81}, // just past the tie
        {0xbf800000, 0xbf80}, // -1
        {0x7f7fffff, 0x7f80}, // the largest float rounds to infinity
        {0x7f800000, 0x7f80}, // infinity
        {0x00000001, 0x0000}, // the smallest subnormal rounds to zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engines::floatToBf16(std::bit_cast<float>(c.bits)), c.bf16) << std::hex << c.bits;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(engines::bf16ToFloat(c.bf16)), std::uint32_t(c.bf16) << 16);
    }
    // A NaN whose payload lies only in the low bits would round to infinity.
    EXPECT_TRUE(std::isnan(engines::bf16ToFloat(engines::floatToBf16(std::bit_cast<float>(0x7f800001u)))));
    EXPECT_TRUE(std::isnan(engines::bf16ToFloat(engines::floatToBf16(std::bit_cast<float>(0xffffffffu)))));

    const unsigned char bytes[] = {0xff, 0x80, 0x3f};
    EXPECT_EQ(engines::loadU16(bytes + 1), 0x3f80) << "read unaligned, little-endian";
}

__attribute__((target("avx2"))) void widenBf16x8(const std::uint16_t* at, float* out)
{
    _mm256_storeu_ps(out, engines::loadBf16x8(at));
}

__attribute__((target("avx512f"))) void widenAlignedBf16x16(const std::uint16_t* at, float* out)
{
    _mm512_storeu_ps(out, engines::loadAlignedBf16x16(at));
}

TEST(Float16Test, Bfloat16VectorLoadsWidenLikeTheScalarOne)
{
    alignas(32) std::uint16_t values[17];
    for (int i = 0; i < 17; ++i)
        values[i] = engines::floatToBf16(float(i * 37 - 300) / 7.0f);
    float out[16];
    if (engines::cpuFeatures().avx2) {
        widenBf16x8(values + 1, out); // unaligned on purpose
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], engines::bf16ToFloat(values[i + 1]));
    }
    if (engines::cpuFeatures().avx512f) {
        widenAlignedBf16x16(values, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], engines::bf16ToFloat(values[i]));
    }
}
} // namespace

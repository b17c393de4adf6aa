/*
 * Emulates the AMX tile instructions in scalar code so that the AMX matrix kernel can run and be
 * checked on an AVX2 processor. ScalarAmx keeps eight tiles per thread: loadConfig shapes them and
 * must come before any load, zero, dot product or store, and release clears them again. The
 * emulation is plugged into llm::amxMatmul beside the AVX2 kernels, and runsHere tells whether
 * this processor can run the resulting kernel set.
 */
#include "EmulatedAmx.h"

// The kernel's 16-lane vectors are passed by value only between functions of
// this file, all of internal linkage: how an ABI without AVX-512 passes them
// matters to no other file.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engines/llm/AmxTileMatmul.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// A tile register as the configuration shapes it: up to 16 rows of up to 64 bytes.
struct Tile {
    int rows = 0;
    int bytesPerRow = 0;
    std::uint8_t bytes[16][64] = {};

    // Reads the 32-bit sum in the given lane of a row; memcpy avoids reading the byte array
    // through an int pointer.
    std::int32_t sumAt(int row, int lane) const
    {
        std::int32_t sum;
        std::memcpy(&sum, bytes[row] + 4 * lane, sizeof sum);
        return sum;
    }
};

// Per thread, as the processor keeps them.
thread_local Tile tiles[8];
thread_local bool configured = false;

// A tile used without a configuration marks the test failed but still returns the tile, so the
// test carries on.
Tile& configuredTile(int index)
{
    if (!configured)
        ADD_FAILURE() << "a tile instruction before ldtilecfg, or after tilerelease";
    return tiles[index];
}

struct ScalarAmx {
    static void loadConfig(const llm::TileConfig& config)
    {
        EXPECT_EQ(config.palette, 1);
        for (int i = 0; i < 8; ++i)
            tiles[i] = {config.rows[i], config.bytesPerRow[i]};
        configured = true;
    }

    static void release()
    {
        std::fill(std::begin(tiles), std::end(tiles), Tile{});
        configured = false;
    }

    template <int tile>
    static void load(const void* at, std::size_t stride)
    {
        Tile& t = configuredTile(tile);
        for (int row = 0; row < t.rows; ++row)
            std::memcpy(t.bytes[row], static_cast<const std::uint8_t*>(at) + row * stride, std::size_t(t.bytesPerRow));
    }

    template <int tile>
    static void zero()
    {
        // Clears the whole 16 by 64 bytes, not only the configured shape.
        std::memset(configuredTile(tile).bytes, 0, sizeof(Tile::bytes));
    }

    // sums[m][n] += Σk Σi a[m][4k + i] · b[k][4n + i], as signed bytes.
    template <int sums, int a, int b>
    static void dotProductOfSignedBytes()
    {
        Tile& c = configuredTile(sums);
        const Tile& x = configuredTile(a);
        const Tile& y = configuredTile(b);
        // A is M rows by 4K bytes, B is K rows by 4N bytes and C is M rows by 4N bytes; for
        // instance, 16 by 64 byte tiles give 16 by 16 sums, each over K = 16.
        EXPECT_TRUE(x.rows == c.rows && x.bytesPerRow / 4 == y.rows && y.bytesPerRow == c.bytesPerRow)
            << "tdpbssd on tiles of shapes that do not fit together";
        for (int m = 0; m < c.rows; ++m) {
            for (int n = 0; n < c.bytesPerRow / 4; ++n) {
                // Adds onto the sum already in C, as the instruction accumulates.
                std::int32_t sum = c.sumAt(m, n);
                for (int k = 0; k < y.rows; ++k) {
                    for (int i = 0; i < 4; ++i)
                        sum += std::int8_t(x.bytes[m][4 * k + i]) * std::int8_t(y.bytes[k][4 * n + i]);
                }
                std::memcpy(c.bytes[m] + 4 * n, &sum, sizeof sum);
            }
        }
    }

    template <int tile>
    static void store(void* at, std::size_t stride)
    {
        const Tile& t = configuredTile(tile);
        for (int row = 0; row < t.rows; ++row)
            std::memcpy(static_cast<std::uint8_t*>(at) + row * stride, t.bytes[row], std::size_t(t.bytesPerRow));
    }

    static llm::RowFloats alignedBf16Rows(const std::byte* at)
    {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % 32, 0u) << "an aligned load of bf16 values that are not aligned";
        llm::RowFloats rows;
        for (int i = 0; i < 16; ++i) {
            std::uint16_t bits;
            std::memcpy(&bits, at + 2 * i, sizeof bits);
            // bf16 is the top half of a float, so shifting its 16 bits up gives the float exactly.
            rows[i] = std::bit_cast<float>(std::uint32_t(bits) << 16);
        }
        return rows;
    }

    static void storeRows(float* out, int from, int to, const llm::RowFloats& rows)
    {
        // Writes only rows from up to to, leaving the rest of out untouched.
        for (int r = from; r < to; ++r)
            out[r] = rows[r];
    }
};
} // namespace

namespace EmulatedAmx {
const llm::KernelSet kernels{"amx-emulated", llm::ActivationOrder::columns, true,
                             llm::amxMatmul<ScalarAmx, llm::avx2Kernels>, llm::attendAvx2};

bool runsHere()
{
    const auto sets = llm::supportedKernels();
    return std::find(sets.begin(), sets.end(), &llm::avx2Kernels) != sets.end();
}
}

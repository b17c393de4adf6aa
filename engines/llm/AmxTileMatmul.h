// The AMX 4-bit matrix product over tiled weights, written once over
// `Processor`: the instructions that GCC's vector extension cannot say (the
// tile instructions) or says slowly (widening 16 bf16 values to float lanes,
// storing some of a block's rows). KernelsAmx.cpp runs it on the processor's
// AMX and AVX-512; the tests run it on a scalar emulation of them, so all the
// rest (which tokens, groups and rows a pass reads and writes, the unpacking,
// the scaling) is checked on processors without AMX too. The vector extension
// compiles to the including file's `#pragma GCC target`: include this after it.
//
// `Processor` has, all static:
//   loadConfig(const TileConfig&), release()     ldtilecfg, tilerelease
//   load<tile>(const void*, std::size_t stride)  tileloadd
//   zero<tile>()                                 tilezero
//   dotProductOfSignedBytes<sums, a, b>()        tdpbssd: sums += a · b
//   store<tile>(void*, std::size_t stride)       tilestored
//   RowFloats alignedBf16Rows(const std::byte*)  16 bf16 values (32-byte aligned) as floats
//   storeRows(float* out, int from, int to, const RowFloats&)  lanes [from, to) to out[from, to)
#pragma once

#include "engines/llm/Kernels.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace llm {
// Internal linkage on purpose: the kernel file and the tests compile this body
// for different processors, and the copies must not be merged by the linker.
namespace {
constexpr int tileTokens = 16;

// The tile registers' shapes, as ldtilecfg reads them: tmm0 the 16 × 16 int32
// sums (tokens × rows), tmm1 16 tokens' 64 int8 inputs, tmm2 16 rows' 64
// weights arranged four columns to a 32-bit lane.
struct alignas(64) TileConfig {
    std::uint8_t palette = 1;
    std::uint8_t startRow = 0;
    std::uint8_t reserved[14] = {};
    std::uint16_t bytesPerRow[16] = {64, 64, 64};
    std::uint8_t rows[16] = {16, 16, 16};
};
static_assert(sizeof(TileConfig) == 64);

// A block's 16 rows, one to a lane, and one 64-byte run of its tiles. They may
// alias: they are read straight from the tiles and the sums' buffer.
using RowFloats = float __attribute__((vector_size(64), may_alias));
using RowInts = std::int32_t __attribute__((vector_size(64), may_alias));
using RunBytes = std::uint8_t __attribute__((vector_size(64), may_alias));
using RunWords = std::uint16_t __attribute__((vector_size(64), may_alias));

// 16 tokens' sums of one group: inputs (tmm1) times weights (tmm2) into tmm0,
// stored as 16 rows of 16 int32.
template <typename Processor>
inline void groupProduct(const std::int8_t* inputs, std::size_t inputStride, const std::uint8_t* weights,
                         std::int32_t* sums)
{
    Processor::template load<1>(inputs, inputStride);
    Processor::template load<2>(weights, 64);
    Processor::template zero<0>();
    Processor::template dotProductOfSignedBytes<0, 1, 2>();
    Processor::template store<0>(sums, 64);
}

// A group's weights as the weight tile takes them: 16 rows of 64 signed bytes.
struct alignas(64) UnpackedGroup {
    std::uint8_t bytes[16 * 64];
};

// A tiled group's run holds four columns of each row in its low nibbles and the
// next four in its high ones, which is the weight tile's layout once the two are
// split into rows of their own; the 4-bit values fit the signed bytes the
// product takes.
inline void unpackBlock(const QuantizedMatrix& w, int block, UnpackedGroup* into)
{
    const int groups = w.groups();
    const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
    for (int g = 0; g < groups; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        for (int run = 0; run < 8; ++run) {
            const RunBytes packed = *reinterpret_cast<const RunBytes*>(tile + run * 64);
            *reinterpret_cast<RunBytes*>(into[g].bytes + 2 * run * 64) = packed & 0x0f;
            *reinterpret_cast<RunBytes*>(into[g].bytes + (2 * run + 1) * 64) =
                __builtin_bit_cast(RunBytes, __builtin_bit_cast(RunWords, packed) >> 4) & 0x0f;
        }
    }
}

// One block of 16 rows, already unpacked, against the 16 tokens from
// `firstToken`; rows [fromRow, toRow) of the block are written.
template <typename Processor>
void tileBlockPass(const QuantizedMatrix& w, int block, const UnpackedGroup* weights,
                   const QuantizedActivations& input, int firstToken, int fromRow, int toRow, float* out,
                   std::size_t outStride)
{
    const int groups = w.groups();
    const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
    alignas(64) std::int32_t sums[tileTokens * 16];
    RowFloats acc[tileTokens] = {};
    for (int g = 0; g < groups; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        groupProduct<Processor>(input.values + std::size_t(firstToken) * input.cols + g * 64,
                                std::size_t(input.cols), weights[g].bytes, sums);
        const RowFloats scale = Processor::alignedBf16Rows(tile + tileRows * 32);
        const RowFloats bias = Processor::alignedBf16Rows(tile + tileRows * 34);
        for (int t = 0; t < tileTokens; ++t) {
            const std::size_t at = std::size_t(firstToken + t) * groups + g;
            const RowFloats dot = __builtin_convertvector(*reinterpret_cast<const RowInts*>(sums + t * 16), RowFloats);
            acc[t] += dot * (scale * input.steps[at]);
            acc[t] += bias * input.sums[at];
        }
    }
    // Only the rows asked for: a neighbouring part may be writing the others.
    for (int t = 0; t < tileTokens; ++t)
        Processor::storeRows(out + std::size_t(firstToken + t) * outStride + std::size_t(block) * tileRows, fromRow,
                             toRow, acc[t]);
}

// Whole passes of 16 tokens on the tiles; a lone token (decoding) or a short
// tail goes to `Rest`, a set that reads the same tiles and input order.
template <typename Processor, const KernelSet& Rest>
void amxMatmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
               std::size_t outStride)
{
    const int full = input.tokens / tileTokens * tileTokens;
    if (full > 0) {
        // The configuration belongs to the thread; release it after, so a
        // thread switch does not save and restore 8 KiB of idle tiles.
        const TileConfig config;
        Processor::loadConfig(config);
        // A block's weights are unpacked once for all its passes rather than
        // once per 16 tokens: a KiB per 64 columns, which the L2 cache holds.
        const auto weights = std::make_unique_for_overwrite<UnpackedGroup[]>(std::size_t(w.groups()));
        for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
            const int from = std::max(rowBegin - block * tileRows, 0);
            const int to = std::min(rowEnd - block * tileRows, tileRows);
            unpackBlock(w, block, weights.get());
            for (int t = 0; t < full; t += tileTokens)
                tileBlockPass<Processor>(w, block, weights.get(), input, t, from, to, out, outStride);
        }
        Processor::release();
    }
    if (full < input.tokens) {
        const int groups = w.groups();
        const QuantizedActivations rest{input.tokens - full, input.cols, input.values + std::size_t(full) * input.cols,
                                        input.steps + std::size_t(full) * groups, input.sums + std::size_t(full) * groups};
        Rest.matmul(w, rowBegin, rowEnd, rest, out + std::size_t(full) * outStride, outStride);
    }
}
} // namespace
} // namespace llm

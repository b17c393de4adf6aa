// GCC 12 reports its own AVX-512 headers' undefined-register idiom as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "engines/common/CpuFeatures.h"

// Only this file's own functions use AMX and AVX-512; they run after the
// processor check in amxUsable().
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma")

#include "engines/common/Float16Vectors.h"
#include "engines/llm/Kernels.h"

#include <algorithm>
#include <cstdint>

namespace llm {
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

// The tile instructions are written out here rather than taken from the
// compiler's header: GCC 12's _tile_loadconfig tells the compiler it reads only
// 8 bytes, so the configuration's stores can be dropped as dead, and its tile
// loads and stores do not say they touch memory at all. Each statement below
// names the memory it reads or clobbers.
inline void loadConfig(const TileConfig& config)
{
    asm volatile("ldtilecfg %0" ::"m"(config) : "memory");
}

inline void release()
{
    asm volatile("tilerelease" ::: "memory");
}

// 16 tokens' sums of one group: inputs (tmm1) times weights (tmm2) into tmm0,
// stored as 16 rows of 16 int32.
inline void groupProduct(const std::int8_t* inputs, std::size_t inputStride, const std::uint8_t* weights,
                         std::int32_t* sums)
{
    asm volatile("tileloadd (%0,%1,1), %%tmm1" ::"r"(inputs), "r"(inputStride) : "memory");
    asm volatile("tileloadd (%0,%1,1), %%tmm2" ::"r"(weights), "r"(std::size_t(64)) : "memory");
    asm volatile("tilezero %%tmm0" ::: "memory");
    asm volatile("tdpbssd %%tmm2, %%tmm1, %%tmm0" ::: "memory");
    asm volatile("tilestored %%tmm0, (%0,%1,1)" ::"r"(sums), "r"(std::size_t(64)) : "memory");
}

// One block of 16 rows against 16 tokens. A tiled group's run holds four
// columns of each row in its low nibbles and the next four in its high ones,
// which is the weight tile's layout once the two are split into rows of their
// own; the 4-bit values fit the signed bytes the product takes.
void tileBlockPass(const QuantizedMatrix& w, int block, const QuantizedActivations& input, int firstToken,
                   __mmask16 rows, float* out, std::size_t outStride)
{
    const int groups = w.groups();
    const std::byte* tiles = w.tiles + std::size_t(block) * groups * tileGroupBytes;
    const __m512i lowMask = _mm512_set1_epi8(0x0f);
    alignas(64) std::uint8_t weights[16 * 64];
    alignas(64) std::int32_t sums[tileTokens * 16];
    __m512 acc[tileTokens];
    for (__m512& a : acc)
        a = _mm512_setzero_ps();
    for (int g = 0; g < groups; ++g) {
        const std::byte* tile = tiles + std::size_t(g) * tileGroupBytes;
        for (int run = 0; run < 8; ++run) {
            const __m512i packed = _mm512_load_si512(tile + run * 64);
            _mm512_store_si512(weights + 2 * run * 64, _mm512_and_si512(packed, lowMask));
            _mm512_store_si512(weights + (2 * run + 1) * 64, _mm512_and_si512(_mm512_srli_epi16(packed, 4), lowMask));
        }
        groupProduct(input.values + std::size_t(firstToken) * input.cols + g * 64, std::size_t(input.cols), weights, sums);
        const __m512 scale = engines::loadAlignedBf16x16(tile + tileRows * 32);
        const __m512 bias = engines::loadAlignedBf16x16(tile + tileRows * 34);
        for (int t = 0; t < tileTokens; ++t) {
            const std::size_t at = std::size_t(firstToken + t) * groups + g;
            const __m512 dot = _mm512_cvtepi32_ps(_mm512_load_si512(sums + t * 16));
            acc[t] = _mm512_fmadd_ps(dot, _mm512_mul_ps(scale, _mm512_set1_ps(input.steps[at])), acc[t]);
            acc[t] = _mm512_fmadd_ps(bias, _mm512_set1_ps(input.sums[at]), acc[t]);
        }
    }
    for (int t = 0; t < tileTokens; ++t)
        _mm512_mask_storeu_ps(out + std::size_t(firstToken + t) * outStride + std::size_t(block) * tileRows, rows, acc[t]);
}

void amxMatmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
               std::size_t outStride)
{
    const int full = input.tokens / tileTokens * tileTokens;
    if (full > 0) {
        // The configuration belongs to the thread; release it after, so a
        // thread switch does not save and restore 8 KiB of idle tiles.
        const TileConfig config;
        loadConfig(config);
        for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
            const int from = std::max(rowBegin - block * tileRows, 0);
            const int to = std::min(rowEnd - block * tileRows, tileRows);
            const auto rows = __mmask16(((1u << to) - 1) & ~((1u << from) - 1));
            for (int t = 0; t < full; t += tileTokens)
                tileBlockPass(w, block, input, t, rows, out, outStride);
        }
        release();
    }
    if (full < input.tokens) {
        // A lone token (decoding) or a short tail: AVX-512 VNNI, which every
        // processor with AMX has, over the same tiles.
        const int groups = w.groups();
        const QuantizedActivations rest{input.tokens - full, input.cols, input.values + std::size_t(full) * input.cols,
                                        input.steps + std::size_t(full) * groups, input.sums + std::size_t(full) * groups};
        avx512VnniKernels.matmul(w, rowBegin, rowEnd, rest, out + std::size_t(full) * outStride, outStride);
    }
}

} // namespace

bool amxUsable()
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    return cpu.avx512vnni && cpu.avx512bw && cpu.avx512vl && engines::amxPermitted();
}

const KernelSet amxKernels{"amx", ActivationOrder::columns, true, amxMatmul, attendAvx512};

} // namespace llm

#pragma GCC pop_options

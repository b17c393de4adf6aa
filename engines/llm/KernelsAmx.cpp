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
#include "engines/llm/AmxTileMatmul.h"

namespace llm {
namespace {
// The tile instructions are written out here rather than taken from the
// compiler's header: GCC 12's _tile_loadconfig tells the compiler it reads only
// 8 bytes, so the configuration's stores can be dropped as dead, and its tile
// loads and stores do not say they touch memory at all. Each statement below
// names the memory it reads or clobbers.
struct AmxProcessor {
    static void loadConfig(const TileConfig& config) { asm volatile("ldtilecfg %0" ::"m"(config) : "memory"); }

    static void release() { asm volatile("tilerelease" ::: "memory"); }

    template <int tile>
    static void load(const void* at, std::size_t stride)
    {
        asm volatile("tileloadd (%0,%1,1), %%tmm%c2" ::"r"(at), "r"(stride), "i"(tile) : "memory");
    }

    template <int tile>
    static void zero()
    {
        asm volatile("tilezero %%tmm%c0" ::"i"(tile) : "memory");
    }

    template <int sums, int a, int b>
    static void dotProductOfSignedBytes()
    {
        asm volatile("tdpbssd %%tmm%c0, %%tmm%c1, %%tmm%c2" ::"i"(b), "i"(a), "i"(sums) : "memory");
    }

    template <int tile>
    static void store(void* at, std::size_t stride)
    {
        asm volatile("tilestored %%tmm%c2, (%0,%1,1)" ::"r"(at), "r"(stride), "i"(tile) : "memory");
    }

    // One instruction each, where GCC 12 would widen in two halves and store lane by lane.
    static RowFloats alignedBf16Rows(const std::byte* at) { return RowFloats(engines::loadAlignedBf16x16(at)); }

    static void storeRows(float* out, int from, int to, const RowFloats& rows)
    {
        _mm512_mask_storeu_ps(out, __mmask16(((1u << to) - 1) & ~((1u << from) - 1)), __m512(rows));
    }
};
} // namespace

bool amxUsable(engines::TilePermission tiles)
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    return cpu.amxTile && cpu.amxInt8 && cpu.avx512vnni && cpu.avx512bw && cpu.avx512vl
           && tiles == engines::TilePermission::granted;
}

// Decoding and short tails run on AVX-512 VNNI, which every processor with AMX has.
const KernelSet amxKernels{"amx", ActivationOrder::columns, true, amxMatmul<AmxProcessor, avx512VnniKernels>,
                           attendAvx512};

} // namespace llm

#pragma GCC pop_options

/*
 * Picks the attention variant once: AVX-512 (F, BW, VL) first, then AVX2 with FMA, else the
 * portable one.
 */
#include "engines/llm/Attention.h"

#include "engines/common/CpuFeatures.h"

namespace llm {
namespace {
AttentionKernel choose()
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    if (cpu.avx512f && cpu.avx512bw && cpu.avx512vl)
        return attendAvx512;
    if (cpu.avx2 && cpu.fma)
        return attendAvx2;
    return attendPortable;
}
} // namespace

AttentionKernel attentionKernel()
{
    // A function-local static is initialised once, even across threads.
    static const AttentionKernel kernel = choose();
    return kernel;
}

} // namespace llm

#include "engines/llm/Attention.h"

namespace llm {
namespace {
AttentionKernel choose()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return attendAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return attendAvx2;
    return attendPortable;
}
} // namespace

AttentionKernel attentionKernel()
{
    static const AttentionKernel kernel = choose();
    return kernel;
}

} // namespace llm

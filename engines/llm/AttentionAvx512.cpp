// Only this file's own functions use AVX-512; they run after the processor check
// in Attention.cpp.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,fma")

namespace llm {
namespace {
constexpr int lanes = 16;
}
} // namespace llm

#include "engines/llm/AttentionBody.h"

namespace llm {
void attendAvx512(const AttentionBlock& block)
{
    attendBlock(block);
}
} // namespace llm

#pragma GCC pop_options

// Only this file's own functions use AVX2; they run after the processor check in
// Attention.cpp.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace llm {
namespace {
constexpr int lanes = 8;
}
} // namespace llm

#include "engines/llm/AttentionBody.h"

namespace llm {
void attendAvx2(const AttentionBlock& block)
{
    attendBlock(block);
}
} // namespace llm

#pragma GCC pop_options

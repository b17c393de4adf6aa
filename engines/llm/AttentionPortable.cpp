// Four lanes: what every x86-64 processor's SSE2 holds.
namespace llm {
namespace {
constexpr int lanes = 4;
}
} // namespace llm

#include "engines/llm/AttentionBody.h"

namespace llm {
void attendPortable(const AttentionBlock& block)
{
    attendBlock(block);
}
} // namespace llm

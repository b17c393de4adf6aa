#pragma once

#include <cstdint>

namespace llm {

// The inner loops of attention over the bf16 key-value cache, chosen once for the
// processor (AVX2 or portable). Any thread.
struct VectorMath {
    float (*dotBf16)(const float* a, const std::uint16_t* b, int n);
    void (*addScaledBf16)(float scale, const std::uint16_t* b, float* out, int n); // out += scale * b
};

const VectorMath& vectorMath();

} // namespace llm

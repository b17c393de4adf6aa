#pragma once

namespace llm {

// The inner loops of attention over keys and values already widened to floats,
// chosen once for the processor (AVX2 or portable). Any thread.
struct VectorMath {
    float (*dot)(const float* a, const float* b, int n);
    void (*addScaled)(float scale, const float* b, float* out, int n); // out += scale * b
};

const VectorMath& vectorMath();

} // namespace llm

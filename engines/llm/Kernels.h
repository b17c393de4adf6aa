#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace llm {

// A weight matrix [rows, cols] in the 4-bit affine format: each row packs its
// columns two to a byte, low nibble first, and every 64 consecutive columns share
// a bf16 scale and bias: w = scale * q + bias. Pointers point into the mapped
// file and may be unaligned.
struct QuantizedMatrix {
    const std::byte* packed = nullptr;
    const std::byte* scales = nullptr;
    const std::byte* biases = nullptr;
    int rows = 0;
    int cols = 0;

    int groups() const { return cols / 64; }
    std::size_t rowBytes() const { return std::size_t(cols) / 2; }
};

// Kernels handle at most this many columns (65536): their per-row scale buffers live on the stack.
constexpr int maxKernelGroups = 1024;

// Input rows quantized to int8 for the integer dot products: per 64-column group
// the exact float sum (for the bias term) and the step of its int8 values. Each
// group stores its even columns, then its odd ones (the nibble order of a packed
// byte); kernels that read two groups at once keep a pair's even halves together,
// the two groups alternating every four bytes.
struct QuantizedActivations {
    int tokens = 0;
    int cols = 0;
    const std::int8_t* values = nullptr; // tokens × cols
    const float* steps = nullptr;        // tokens × cols/64
    const float* sums = nullptr;         // tokens × cols/64
};

struct KernelSet {
    const char* name;
    bool pairedGroups;
    // out[t * outStride + r] = row r of w · input t, for r in [rowBegin, rowEnd).
    void (*matmul)(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input,
                   float* out, std::size_t outStride);
};

// One input row into the layout `kernels` reads.
void quantizeActivations(const KernelSet& kernels, const float* input, int cols, std::int8_t* values, float* steps,
                         float* sums);

// The kernel sets this processor can run, fastest first; the portable one is always last.
std::span<const KernelSet* const> supportedKernels();
const KernelSet& fastestKernels();

extern const KernelSet portableKernels;
extern const KernelSet avx2Kernels;
extern const KernelSet avx512Kernels;

} // namespace llm

/*
 * Computes the quantized product in plain scalar code, one row and one input token at a time, with
 * no tiled weights and no processor check; its results are the reference the other kernel sets are
 * checked against.
 */
#include "engines/common/Float16.h"
#include "engines/llm/Kernels.h"

namespace llm {
namespace {
void portableMatmul(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input, float* out,
                    std::size_t outStride)
{
    const int groups = w.groups();
    for (int r = rowBegin; r < rowEnd; ++r) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(w.packed + std::size_t(r) * w.rowBytes());
        const std::byte* scales = w.scales + std::size_t(r) * groups * 2;
        const std::byte* biases = w.biases + std::size_t(r) * groups * 2;
        for (int t = 0; t < input.tokens; ++t) {
            const std::int8_t* x = input.values + std::size_t(t) * input.cols;
            const float* steps = input.steps + std::size_t(t) * groups;
            const float* sums = input.sums + std::size_t(t) * groups;
            float total = 0;
            for (int g = 0; g < groups; ++g) {
                const std::uint8_t* bytes = row + g * 32;
                const std::int8_t* xg = x + g * 64;
                std::int32_t dot = 0;
                // Byte j packs columns 2j (low nibble) and 2j + 1 (high nibble); the nibbleHalves
                // order puts their inputs at xg[j] and xg[32 + j].
                for (int j = 0; j < 32; ++j)
                    dot += (bytes[j] & 0x0f) * xg[j] + (bytes[j] >> 4) * xg[32 + j];
                // With w = scale * q + bias and x about step * v, a group's sum is scale * step *
                // Σq·v plus bias * step * Σv, which is sums[g].
                total += engines::bf16ToFloat(engines::loadU16(scales + g * 2)) * steps[g] * float(dot)
                    + engines::bf16ToFloat(engines::loadU16(biases + g * 2)) * sums[g];
            }
            out[std::size_t(t) * outStride + r] = total;
        }
    }
}
} // namespace

const KernelSet portableKernels{"portable", ActivationOrder::nibbleHalves, false, portableMatmul, attendPortable};

} // namespace llm

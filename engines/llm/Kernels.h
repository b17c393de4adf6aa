#pragma once

#include "engines/common/CpuFeatures.h"
#include "engines/common/KernelChoice.h"
#include "engines/llm/Attention.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace llm {

// A weight matrix [rows, cols] in the 4-bit affine format: each row packs its
// columns two to a byte, low nibble first, and every 64 consecutive columns share
// a bf16 scale and bias: w = scale * q + bias. Pointers point into the mapped
// file and may be unaligned. Kernel sets that read tiles (see below) need the
// same weights rearranged there too.
struct QuantizedMatrix {
    const std::byte* packed = nullptr;
    const std::byte* scales = nullptr;
    const std::byte* biases = nullptr;
    int rows = 0;
    int cols = 0;
    const std::byte* tiles = nullptr;

    int groups() const { return cols / 64; }
    std::size_t rowBytes() const { return std::size_t(cols) / 2; }
};

// The tiled layout: rows in blocks of 16 (the last one padded with zero rows),
// each block one run of its groups in column order. A block's group holds its
// 64 columns as eight runs of eight, each run 64 bytes: row i's four bytes at
// 4i, byte j with column j of the run in its low nibble and column 4 + j in its
// high one; then the 16 rows' bf16 scales and their 16 biases. A vector lane
// then holds one row, so a block streams from memory in one sequential read and
// its products need no sums across lanes.
constexpr int tileRows = 16;
constexpr std::size_t tileGroupBytes = tileRows * 32 + tileRows * 2 * 2;
std::size_t tiledBytes(int rows, int cols);
// Writes blocks [firstBlock, lastBlock) of `m` in the tiled layout to `out`
// (the start of the whole matrix's tiles).
void tileBlocks(const QuantizedMatrix& m, int firstBlock, int lastBlock, std::byte* out);

// Kernels handle at most this many columns (65536): their per-row scale buffers live on the stack.
constexpr int maxKernelGroups = 1024;

// Input rows quantized to int8 for the integer dot products: per 64-column group
// the step of its int8 values and the sum of the rounded values (step times the
// int8 sum), for the bias term. The order of a group's values is the kernel
// set's `ActivationOrder`.
struct QuantizedActivations {
    int tokens = 0;
    int cols = 0;
    const std::int8_t* values = nullptr; // tokens × cols
    const float* steps = nullptr;        // tokens × cols/64
    const float* sums = nullptr;         // tokens × cols/64
};

enum class ActivationOrder {
    columns,        // as they come, for tiled weights
    nibbleHalves,   // even columns, then odd ones: the nibble order of a packed byte
};

struct KernelSet {
    const char* name;
    ActivationOrder order;
    bool tiled; // reads QuantizedMatrix::tiles
    // out[t * outStride + r] = row r of w · input t, for r in [rowBegin, rowEnd).
    void (*matmul)(const QuantizedMatrix& w, int rowBegin, int rowEnd, const QuantizedActivations& input,
                   float* out, std::size_t outStride);
    // The attention variant for the same processor.
    void (*attend)(const AttentionBlock& block);
};

// One input row into the layout `kernels` reads.
void quantizeActivations(const KernelSet& kernels, const float* input, int cols, std::int8_t* values, float* steps,
                         float* sums);

// The kernel sets this processor can run, fastest first; the portable one is always last.
std::span<const KernelSet* const> supportedKernels();
// The same, had Linux answered `tiles` when asked for the AMX tiles
// (supportedKernels() holds the real answer).
std::vector<const KernelSet*> runnableKernels(engines::TilePermission tiles);
// Every set this build holds, whether or not this processor runs it.
std::vector<const KernelSet*> builtKernels();

// Names the kernel set to use in place of the fastest one, so each set can be
// measured and tested on a processor that has several.
constexpr const char* kernelsVariable = "MIRVEL_LLM_KERNELS";
// The set the variable names, or the fastest of `runnable`; throws LlmError when
// it names another, saying so when it is the AMX set Linux refused.
const KernelSet& chosenKernels(std::span<const KernelSet* const> runnable, engines::TilePermission tiles);

// How far a set's results stray from the portable set's on a small fixed block
// in the model's layout: products of a prefill and of a decode step, whose
// values make every product an exact integer so any difference is a fault, and
// attention of both, within the rounding that summing in another order brings.
struct KernelCheck {
    double worstProduct = 0;   // must be 0
    double worstAttention = 0; // must be at most attentionTolerance
    static constexpr double attentionTolerance = 2e-5;
    bool passed() const { return worstProduct == 0 && worstAttention <= attentionTolerance; }
};
KernelCheck checkAgainstPortable(const KernelSet& kernels);

// Kernel sets to treat as failing the check (names, comma-separated), so the
// fallback can be tried on a processor whose sets all pass.
constexpr const char* distrustedKernelsVariable = "MIRVEL_LLM_DISTRUST_KERNELS";
// How the engine's lines name it in the program's log (engines/common/EngineLog.h).
constexpr kernelcheck::Engine kernelLog{"llm", "language-model"};
// The first of `sets` (fastest first, the portable one last) that passes the
// check; each that fails costs one warning in the log naming it and its worst
// difference.
const KernelSet& firstSoundKernels(std::span<const KernelSet* const> sets);
// chosenKernels(), or the next set down that passes the check, the AMX set only
// where Linux granted the tiles (`tiles`, the real answer but in tests). The log
// says which set runs, and that Linux refused the tiles when it did. A model
// calls it when it loads, before any kernel runs on its weights.
const KernelSet& checkedKernels(engines::TilePermission tiles = engines::amxPermission());

extern const KernelSet portableKernels;
extern const KernelSet avx2Kernels;
extern const KernelSet avxVnniKernels;
extern const KernelSet avx512Kernels;
extern const KernelSet avx512VnniKernels;
extern const KernelSet amxKernels;
// Whether the processor has AMX tiles and Linux let this process use them.
bool amxUsable(engines::TilePermission tiles);

} // namespace llm

#pragma once

#include "engines/common/KernelChoice.h"
#include "engines/common/ThreadPool.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

// The numeric building blocks of the encoder and decoder, in float32. Large
// products go to OpenBLAS; the memory-bound one-token products, attention and
// the elementwise steps use the kernel set each model picks when it loads (see
// checkedKernels()). Thread-safe; float16 weights are multiplied straight from
// their panels, and attention keeps per-thread scratch buffers that grow to the
// largest window and are reused.
namespace whisper::kernels {

using engines::ThreadPool;

enum class Level { portable, avx2, avx512 };
Level detectedLevel();
const char* levelName(Level level);
std::optional<Level> levelNamed(std::string_view name);
const KernelSet& kernelsAt(Level level);
// Names the kernel set to use in place of the fastest one, so each set can be
// measured and tested on a processor that has several.
constexpr const char* kernelsVariable = "MIRVEL_WHISPER_KERNELS";
// The level the variable names (avx512, avx2 or portable), or the detected one;
// throws whisper::Error when it names a set this processor cannot run.
Level chosenLevel();

// How far a set's results stray from the portable set's on a small fixed block:
// float16 conversions, which must give the same bits, and the one-row and
// many-row panel products, row dots, weighted rows, softmax, GELU and attention,
// within the tolerances of the kernels' exactness tests.
struct KernelCheck {
    int differentConversions = 0;  // must be 0
    double worstRelative = 0;      // of everything else, relative to its magnitude where that is above 1
    static constexpr double tolerance = 1e-5;
    bool passed() const { return differentConversions == 0 && worstRelative <= tolerance; }
};
KernelCheck checkAgainstPortable(const KernelSet& kernels);
// Kernel sets to treat as failing the check (names, comma-separated), so the
// fallback can be tried on a processor whose sets all pass.
constexpr const char* distrustedKernelsVariable = "MIRVEL_WHISPER_DISTRUST_KERNELS";
// How the engine's lines name it in the program's log (engines/common/EngineLog.h).
constexpr kernelcheck::Engine kernelLog{"whisper", "speech-recognition"};
// The first of `sets` (fastest first, the portable one last) that passes the
// check; each that fails costs one warning in the log naming it and its worst
// difference.
const KernelSet& firstSoundKernels(std::span<const KernelSet* const> sets);
// The set at chosenLevel(), or the next one down that passes the check; the log
// says which set runs. A model calls this when it loads, before any kernel runs
// on its weights.
const KernelSet& checkedKernels();

// The pool spreads the work; OpenBLAS's own threads would only compete with it.
void useSingleThreadedBlas();

// y[rows, l.out] = x[rows, l.in] · Wᵀ + b
void linear(const KernelSet& set, const Linear& l, const float* x, int rows, float* y, ThreadPool& pool);
// Several products of the same input; for a single row, all in one pass of the pool.
// Each stores its result, stores GELU of it, or adds it to what y holds.
enum class Then { store, gelu, add };
struct Product {
    const Linear& l;
    float* y;
    Then then = Then::store;
};
void linear(const KernelSet& set, std::initializer_list<Product> products, const float* x, int rows, ThreadPool& pool);
// y[rows, fc2.out] += fc2(GELU(fc1(x))), `wide` [rows, fc1.out] holding the middle.
void feedForward(const KernelSet& set, const Linear& fc1, const Linear& fc2, const float* x, int rows, float* wide, float* y,
                 ThreadPool& pool);
// out = softmax(q kᵀ / √(width / heads)) v for each head, every row seeing every
// row; q, k, v and out are [rows, width].
void selfAttention(const KernelSet& set, const float* q, const float* k, const float* v, int rows, int width, int heads, float* out,
                   ThreadPool& pool);
void layerNorm(const float* x, float* y, int rows, int width, const Norm& norm, ThreadPool& pool);
void add(float* y, const float* x, std::size_t count);
// In place; a row of -inf only becomes all zeros.
void softmax(const KernelSet& set, float* row, int count);
// log Σ exp; -inf when every value is -inf.
double logSumExp(const KernelSet& set, const float* values, int count);

void toFloats(const KernelSet& set, const std::uint16_t* halves, float* floats, std::size_t count);
// Row `row` of W from its float16 panels, widened.
void panelRow(const Linear& l, int row, float* out);
// Rounded to nearest, ties to even.
void toHalves(const KernelSet& set, const float* floats, std::uint16_t* halves, std::size_t count);
// out[j] = rows[j] · x for `count` contiguous rows of `width`.
void rowDots(const KernelSet& set, const float* rows, int count, int width, const float* x, float* out);
// out = Σ_j weights[j] · rows[j] over `count` contiguous rows of `width`.
void weightedRows(const KernelSet& set, const float* rows, int count, int width, const float* weights, float* out);
// out[j] = W[j] · x for the first `count` rows of W [.., width] held in float16 panels.
void panelDots(const KernelSet& set, const std::uint16_t* panels, int width, int count, const float* x, float* out);

}

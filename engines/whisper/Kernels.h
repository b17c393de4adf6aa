#pragma once

#include "engines/common/ThreadPool.h"
#include "engines/whisper/Weights.h"

#include <cstddef>
#include <initializer_list>

// The numeric building blocks of the encoder and decoder, in float32. Large
// products go to OpenBLAS; the memory-bound one-token products and the inner
// loops of attention use our own kernels, picked once at run time for the CPU
// (AVX-512, AVX2 with FMA and F16C, or portable C++). Thread-safe; many-row
// products of float16 weights keep the widened weights in a per-thread scratch
// buffer that grows to the largest matrix and is reused.
namespace whisper::kernels {

using engines::ThreadPool;

enum class Level { portable, avx2, avx512 };
Level detectedLevel();
Level activeLevel();
void setLevel(Level level);  // clamped to what the CPU has
const char* levelName(Level level);

// The pool spreads the work; OpenBLAS's own threads would only compete with it.
void useSingleThreadedBlas();

// y[rows, l.out] = x[rows, l.in] · Wᵀ + b
void linear(const Linear& l, const float* x, int rows, float* y, ThreadPool& pool);
// Several products of the same input; for a single row, all in one pass of the pool.
// Each stores its result, stores GELU of it, or adds it to what y holds.
enum class Then { store, gelu, add };
struct Product {
    const Linear& l;
    float* y;
    Then then = Then::store;
};
void linear(std::initializer_list<Product> products, const float* x, int rows, ThreadPool& pool);
// y[rows, fc2.out] += fc2(GELU(fc1(x))), `wide` [rows, fc1.out] holding the middle.
void feedForward(const Linear& fc1, const Linear& fc2, const float* x, int rows, float* wide, float* y,
                 ThreadPool& pool);
void layerNorm(const float* x, float* y, int rows, int width, const Norm& norm, ThreadPool& pool);
void add(float* y, const float* x, std::size_t count);
// In place; a row of -inf only becomes all zeros.
void softmax(float* row, int count);
// log Σ exp; -inf when every value is -inf.
double logSumExp(const float* values, int count);

void toFloats(const std::uint16_t* halves, float* floats, std::size_t count);
// Rounded to nearest, ties to even.
void toHalves(const float* floats, std::uint16_t* halves, std::size_t count);
// out[j] = rows[j] · x for `count` contiguous rows of `width`, in float32 or float16.
void rowDots(const float* rows, int count, int width, const float* x, float* out);
void rowDots(const std::uint16_t* rows, int count, int width, const float* x, float* out);
// out = Σ_j weights[j] · rows[j] over `count` contiguous rows of `width`.
void weightedRows(const float* rows, int count, int width, const float* weights, float* out);
void weightedRows(const std::uint16_t* rows, int count, int width, const float* weights, float* out);

}

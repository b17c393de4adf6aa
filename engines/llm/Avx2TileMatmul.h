// The AVX2 4-bit matrix product over tiled weights, shared by the kernel files
// that differ only in how they add byte products into a lane (`Dot`). Include
// it after the file's own `#pragma GCC target`: only code compiled for that
// target may run it.
#pragma once

#include "engines/llm/Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace llm {
// Internal linkage on purpose: each kernel file compiles this body under its
// own processor target, and the copies must not be merged by the linker.
namespace {
// A register holds eight rows, half a block of tiles.
constexpr int rowsPerHalf = tileRows / 2;
// Four tokens' sums fill the sixteen registers with one half's unpacked
// weights.
constexpr int tokensPerPass = 4;

inline __m256 bf16x8ToFloat(const std::byte *at) {
  const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i *>(at));
  return _mm256_castsi256_ps(
      _mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

inline __m256i broadcast4(const std::int8_t *at) {
  std::int32_t bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return _mm256_set1_epi32(bytes);
}

// Halves [firstHalf, firstHalf + Halves) of one block of tiles against Tokens
// inputs: lane i of a register is row i of its half. Writes only the block's
// rows [from, to): a neighbouring part may be writing the others.
template <typename Dot, int Tokens, int Halves>
void tilePass(const QuantizedMatrix &w, int block, int firstHalf,
              const QuantizedActivations &input, int firstToken, int from,
              int to, float *out, std::size_t outStride) {
  const int groups = w.groups();
  const std::byte *tiles =
      w.tiles + std::size_t(block) * groups * tileGroupBytes;
  const std::int8_t *inputs[Tokens];
  for (int t = 0; t < Tokens; ++t)
    inputs[t] = input.values + std::size_t(firstToken + t) * input.cols;
  const __m256i lowMask = _mm256_set1_epi8(0x0f);
  __m256 acc[Tokens][Halves];
  for (int t = 0; t < Tokens; ++t) {
    for (int h = 0; h < Halves; ++h)
      acc[t][h] = _mm256_setzero_ps();
  }
  for (int g = 0; g < groups; ++g) {
    const std::byte *tile = tiles + std::size_t(g) * tileGroupBytes;
    __m256i low[Tokens][Halves], high[Tokens][Halves];
    for (int t = 0; t < Tokens; ++t) {
      for (int h = 0; h < Halves; ++h)
        low[t][h] = high[t][h] = _mm256_setzero_si256();
    }
    for (int run = 0; run < 8; ++run) {
      for (int h = 0; h < Halves; ++h) {
        const __m256i packed =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(
                tile + run * 64 + (firstHalf + h) * 32));
        const __m256i lowNibbles = _mm256_and_si256(packed, lowMask);
        const __m256i highNibbles = Dot::highNibbles(packed);
        for (int t = 0; t < Tokens; ++t) {
          const std::int8_t *x = inputs[t] + g * 64 + run * 8;
          low[t][h] = Dot::add(low[t][h], lowNibbles, broadcast4(x));
          high[t][h] = Dot::add(high[t][h], highNibbles, broadcast4(x + 4));
        }
      }
    }
    for (int h = 0; h < Halves; ++h) {
      const __m256 scale =
          bf16x8ToFloat(tile + tileRows * 32 + (firstHalf + h) * 16);
      const __m256 bias =
          bf16x8ToFloat(tile + tileRows * 34 + (firstHalf + h) * 16);
      for (int t = 0; t < Tokens; ++t) {
        const __m256i dot = _mm256_add_epi32(
            Dot::finish(low[t][h]),
            _mm256_srai_epi32(Dot::finish(high[t][h]), Dot::highShift));
        const std::size_t at = std::size_t(firstToken + t) * groups + g;
        const __m256 step =
            _mm256_mul_ps(scale, _mm256_set1_ps(input.steps[at]));
        acc[t][h] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), step, acc[t][h]);
        // The bias term: bias times the group's input sum.
        acc[t][h] =
            _mm256_fmadd_ps(bias, _mm256_set1_ps(input.sums[at]), acc[t][h]);
      }
    }
  }
  for (int h = 0; h < Halves; ++h) {
    const int first = (firstHalf + h) * rowsPerHalf;
    const int begin = std::max(from, first),
              end = std::min(to, first + rowsPerHalf);
    for (int t = 0; t < Tokens; ++t) {
      float *row = out + std::size_t(firstToken + t) * outStride +
                   std::size_t(block) * tileRows + first;
      if (begin == first && end == first + rowsPerHalf) {
        _mm256_storeu_ps(row, acc[t][h]);
      } else if (begin < end) {
        alignas(32) float lanes[rowsPerHalf];
        _mm256_store_ps(lanes, acc[t][h]);
        std::memcpy(row + (begin - first), lanes + (begin - first),
                    sizeof(float) * std::size_t(end - begin));
      }
    }
  }
}

// One half of a block against inputs [first, last), four at a time.
template <typename Dot>
void halfPasses(const QuantizedMatrix &w, int block, int half,
                const QuantizedActivations &input, int first, int last,
                int from, int to, float *out, std::size_t outStride) {
  int t = first;
  for (; t + tokensPerPass <= last; t += tokensPerPass)
    tilePass<Dot, tokensPerPass, 1>(w, block, half, input, t, from, to, out,
                                    outStride);
  switch (last - t) {
  case 3:
    tilePass<Dot, 3, 1>(w, block, half, input, t, from, to, out, outStride);
    break;
  case 2:
    tilePass<Dot, 2, 1>(w, block, half, input, t, from, to, out, outStride);
    break;
  case 1:
    tilePass<Dot, 1, 1>(w, block, half, input, t, from, to, out, outStride);
    break;
  default:
    break;
  }
}

template <typename Dot>
void tileMatmul(const QuantizedMatrix &w, int rowBegin, int rowEnd,
                const QuantizedActivations &input, float *out,
                std::size_t outStride) {
  // A lone token streams each block once, both halves together.
  if (input.tokens == 1) {
    for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
      const int from = std::max(rowBegin - block * tileRows, 0);
      const int to = std::min(rowEnd - block * tileRows, tileRows);
      tilePass<Dot, 1, 2>(w, block, 0, input, 0, from, to, out, outStride);
    }
    return;
  }
  // Inputs stay in the L2 cache while a block of them meets every row; a block
  // of rows stays in the L1 cache while it meets every input of the block.
  const int tokenBlock = std::clamp(
      393216 / w.cols / tokensPerPass * tokensPerPass, tokensPerPass, 64);
  for (int first = 0; first < input.tokens; first += tokenBlock) {
    const int last = std::min(input.tokens, first + tokenBlock);
    for (int block = rowBegin / tileRows; block * tileRows < rowEnd; ++block) {
      const int from = std::max(rowBegin - block * tileRows, 0);
      const int to = std::min(rowEnd - block * tileRows, tileRows);
      for (int half = from / rowsPerHalf; half * rowsPerHalf < to; ++half)
        halfPasses<Dot>(w, block, half, input, first, last, from, to, out,
                        outStride);
    }
  }
}
} // namespace
} // namespace llm

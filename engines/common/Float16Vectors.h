#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Vector loads that widen float16 and bfloat16 values to float32 lanes, for the
// kernels' inner loops. Each carries the instruction set it needs, so a caller
// compiled for that set (or a wider one) inlines it. No alignment needed unless
// the name says so.
namespace engines {

__attribute__((target("avx2,f16c"), always_inline)) inline __m256 loadHalves8(const std::uint16_t* at)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

__attribute__((target("avx512f"), always_inline)) inline __m512 loadHalves16(const std::uint16_t* at)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

__attribute__((target("avx2"), always_inline)) inline __m256 loadBf16x8(const void* at)
{
    const __m128i bits = _mm_loadu_si128(static_cast<const __m128i*>(at));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

// `at` aligned to 32 bytes.
__attribute__((target("avx512f"), always_inline)) inline __m512 loadAlignedBf16x16(const void* at)
{
    const __m256i bits = _mm256_load_si256(static_cast<const __m256i*>(at));
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(bits), 16));
}

} // namespace engines

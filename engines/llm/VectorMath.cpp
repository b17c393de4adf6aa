/*
 * Provides the bf16 dot product and scaled add that attention uses, in a plain loop form and an
 * AVX2/FMA form, and picks one pair for the process on the first call to vectorMath(). Both forms
 * widen each bf16 value to a float and accumulate in float.
 */
#include "engines/llm/VectorMath.h"

#include "engines/llm/Bf16.h"

#include <immintrin.h>

namespace llm {
namespace {
float portableDot(const float* a, const std::uint16_t* b, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * bf16ToFloat(b[i]);
    return sum;
}

void portableAddScaled(float scale, const std::uint16_t* b, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += scale * bf16ToFloat(b[i]);
}

__attribute__((target("avx2,fma"))) inline __m256 loadBf16(const std::uint16_t* at)
{
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Widens eight 16-bit values to 32 bits and shifts each left by 16, so the bf16 bits become
    // the high half of a float with zeroed low mantissa bits. For example, 0x3F80 becomes
    // 0x3F800000, which is 1.0f.
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
}

__attribute__((target("avx2,fma"))) float avx2Dot(const float* a, const std::uint16_t* b, int n)
{
    // Two accumulators over 16 elements per iteration keep consecutive fused multiply-adds
    // independent. The additions run in a different order than in portableDot, so the two results
    // can differ in the last bits.
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), loadBf16(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), loadBf16(b + i + 8), acc1);
    }
    const __m256 acc = _mm256_add_ps(acc0, acc1);
    // Folds the upper 128 bits onto the lower, then the upper pair onto the lower pair, then the
    // last two lanes into lane 0.
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    float total = _mm_cvtss_f32(sum);
    // Adds the elements past the last multiple of 16, up to 15 of them, one at a time.
    for (; i < n; ++i)
        total += a[i] * bf16ToFloat(b[i]);
    return total;
}

__attribute__((target("avx2,fma"))) void avx2AddScaled(float scale, const std::uint16_t* b, float* out, int n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(s, loadBf16(b + i), _mm256_loadu_ps(out + i)));
    for (; i < n; ++i)
        out[i] += scale * bf16ToFloat(b[i]);
}

VectorMath choose()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {avx2Dot, avx2AddScaled};
    return {portableDot, portableAddScaled};
}
} // namespace

const VectorMath& vectorMath()
{
    // A function-local static, so choose() runs once even when several threads call at once, and
    // every later call returns the same pair.
    static const VectorMath math = choose();
    return math;
}

} // namespace llm

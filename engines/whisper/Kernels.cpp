#include "engines/whisper/Kernels.h"

#include "engines/common/CpuFeatures.h"
#include "engines/common/Float16Vectors.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

// GCC 12's AVX-512 headers build reductions from _mm512_undefined_ps(), which its
// own uninitialised-value warnings flag inside the header.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace whisper::kernels {
namespace {

float dotPortable(const float* a, const float* b, int n)
{
    float sum[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) sum[k] += a[i + k] * b[i + k];
    float total = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

void axpyPortable(float a, const float* x, float* y, int n)
{
    for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

float dotHalfPortable(const std::uint16_t* a, const float* b, int n)
{
    float sum[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) sum[k] += halfToFloat(a[i + k]) * b[i + k];
    float total = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
    for (; i < n; ++i) total += halfToFloat(a[i]) * b[i];
    return total;
}

void gemvPortable(const float* w, int in, const float* x, std::size_t begin, std::size_t end, float* y)
{
    for (std::size_t j = begin; j < end; ++j)
        y[j] = dotPortable(w + j * in, x, in);
}

void gemvHalfPortable(const std::uint16_t* w, int in, const float* x, std::size_t begin, std::size_t end, float* y)
{
    for (std::size_t j = begin; j < end; ++j)
        y[j] = dotHalfPortable(w + j * in, x, in);
}

void softmaxPortable(float* row, int n, float peak)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += row[i] = std::exp(row[i] - peak);
    const float inverse = 1.0f / sum;
    for (int i = 0; i < n; ++i)
        row[i] *= inverse;
}

double expSumPortable(const float* x, int n, float shift)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(x[i] - shift);
    return sum;
}

float geluOne(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

void geluPortable(float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = geluOne(x[i]);
}

float maxPortable(const float* x, int n) { return *std::max_element(x, x + n); }

void weightedRowsPortable(const float* w, int rows, int cols, const float* p, float* out)
{
    std::fill(out, out + cols, 0.0f);
    for (int j = 0; j < rows; ++j)
        axpyPortable(p[j], w + static_cast<std::size_t>(j) * cols, out, cols);
}

void weightedHalfRowsPortable(const std::uint16_t* w, int rows, int cols, const float* p, float* out)
{
    std::fill(out, out + cols, 0.0f);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            out[i] += p[j] * halfToFloat(w[static_cast<std::size_t>(j) * cols + i]);
}

__attribute__((target("avx2,fma"))) float hsum256(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// e^x to about 1 ulp (Cephes' expf polynomial), 2^n built in the exponent bits.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 exp8(__m256 x)
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.33f)), _mm256_set1_ps(88.37f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(power));
}

__attribute__((target("avx2,fma"))) void softmaxAvx2(float* row, int n, float peak)
{
    const __m256 shift = _mm256_set1_ps(peak);
    __m256 sums = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), shift));
        _mm256_storeu_ps(row + i, e);
        sums = _mm256_add_ps(sums, e);
    }
    float sum = hsum256(sums);
    for (; i < n; ++i)
        sum += row[i] = std::exp(row[i] - peak);
    const __m256 inverse = _mm256_set1_ps(1.0f / sum);
    for (i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(row + i, _mm256_mul_ps(_mm256_loadu_ps(row + i), inverse));
    for (; i < n; ++i)
        row[i] *= 1.0f / sum;
}

__attribute__((target("avx2,fma"))) double expSumAvx2(const float* x, int n, float shift)
{
    const __m256 s = _mm256_set1_ps(shift);
    __m256 sums = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        sums = _mm256_add_ps(sums, exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), s)));
    double sum = hsum256(sums);
    for (; i < n; ++i)
        sum += std::exp(x[i] - shift);
    return sum;
}

// Exact-form GELU with erf from Abramowitz and Stegun 7.1.26 (within 1.5e-7 of erf).
__attribute__((target("avx2,fma"))) void geluAvx2(float* x, std::size_t n)
{
    std::size_t i = 0;
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 a = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), _mm256_set1_ps(1.0f)));
        __m256 p = _mm256_set1_ps(1.061405429f);
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
        p = _mm256_mul_ps(p, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
        const __m256 erfAbs = _mm256_fnmadd_ps(p, e, _mm256_set1_ps(1.0f));
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(signMask, z));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(_mm256_set1_ps(1.0f), erf)));
    }
    for (; i < n; ++i)
        x[i] = geluOne(x[i]);
}

__attribute__((target("avx2,fma"))) void axpyAvx2(float a, const float* x, float* y, int n)
{
    const __m256 va = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i) y[i] += a * x[i];
}

__attribute__((target("avx2,fma"))) void weightedRowsAvx2(const float* w, int rows, int cols, const float* p, float* out)
{
    if (cols % 32 != 0) {
        std::fill(out, out + cols, 0.0f);
        for (int j = 0; j < rows; ++j)
            axpyAvx2(p[j], w + static_cast<std::size_t>(j) * cols, out, cols);
        return;
    }
    for (int c = 0; c < cols; c += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        for (int j = 0; j < rows; ++j) {
            const float* r = w + static_cast<std::size_t>(j) * cols + c;
            const __m256 weight = _mm256_set1_ps(p[j]);
            a0 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(r), a0);
            a1 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(r + 8), a1);
            a2 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(r + 16), a2);
            a3 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(r + 24), a3);
        }
        _mm256_storeu_ps(out + c, a0);
        _mm256_storeu_ps(out + c + 8, a1);
        _mm256_storeu_ps(out + c + 16, a2);
        _mm256_storeu_ps(out + c + 24, a3);
    }
}

__attribute__((target("avx2,fma,f16c"))) void weightedHalfRowsAvx2(const std::uint16_t* w, int rows, int cols,
                                                                   const float* p, float* out)
{
    if (cols % 32 != 0) {
        weightedHalfRowsPortable(w, rows, cols, p, out);
        return;
    }
    for (int c = 0; c < cols; c += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        for (int j = 0; j < rows; ++j) {
            const std::uint16_t* r = w + static_cast<std::size_t>(j) * cols + c;
            const __m256 weight = _mm256_set1_ps(p[j]);
            a0 = _mm256_fmadd_ps(weight, engines::loadHalves8(r), a0);
            a1 = _mm256_fmadd_ps(weight, engines::loadHalves8(r + 8), a1);
            a2 = _mm256_fmadd_ps(weight, engines::loadHalves8(r + 16), a2);
            a3 = _mm256_fmadd_ps(weight, engines::loadHalves8(r + 24), a3);
        }
        _mm256_storeu_ps(out + c, a0);
        _mm256_storeu_ps(out + c + 8, a1);
        _mm256_storeu_ps(out + c + 16, a2);
        _mm256_storeu_ps(out + c + 24, a3);
    }
}

__attribute__((target("avx2,fma"))) float maxAvx2(const float* x, int n)
{
    if (n < 8)
        return maxPortable(x, n);
    __m256 m = _mm256_loadu_ps(x);
    int i = 8;
    for (; i + 8 <= n; i += 8)
        m = _mm256_max_ps(m, _mm256_loadu_ps(x + i));
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    h = _mm_max_ss(h, _mm_movehdup_ps(h));
    float peak = _mm_cvtss_f32(h);
    for (; i < n; ++i)
        peak = std::max(peak, x[i]);
    return peak;
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
__attribute__((target("avx2,fma,f16c"), always_inline)) inline __m256 load8(const std::uint16_t* p) { return engines::loadHalves8(p); }

float widen(float value) { return value; }
float widen(std::uint16_t value) { return halfToFloat(value); }

// Rows ahead to prefetch in a product with one input row: about 4 KB, enough to
// cover the memory latency that a single stream cannot hide on its own.
template <class Element>
std::size_t prefetchRows(int in)
{
    return std::max<std::size_t>(4, 4096 / (static_cast<std::size_t>(in) * sizeof(Element)));
}

// y[j] = w[j] · x for j in [begin, end). Four rows at a time share each load of x
// and the weights stream through once; each pass over a cache line of the four
// rows asks for the same line of rows further on, so the loads find them in cache
// (past the last row too, which is harmless: a prefetch never faults).
template <class Element>
__attribute__((target("avx2,fma,f16c"))) void gemvAvx2(const Element* w, int in, const float* x, std::size_t begin,
                                                       std::size_t end, float* y)
{
    constexpr int line = 64 / sizeof(Element);
    const std::size_t ahead = prefetchRows<Element>(in) * in;
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const Element* r = w + j * in;
        __m256 s[2][4] = {};
        int i = 0;
        for (; i + line <= in; i += line) {
            for (int k = 0; k < 4; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(r + ahead + k * in + i), _MM_HINT_T0);
            for (int part = 0; part < line; part += 8) {
                const __m256 v = _mm256_loadu_ps(x + i + part);
                __m256* sums = s[part / 8 % 2];
                for (int k = 0; k < 4; ++k)
                    sums[k] = _mm256_fmadd_ps(load8(r + k * in + i + part), v, sums[k]);
            }
        }
        for (; i + 8 <= in; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            for (int k = 0; k < 4; ++k)
                s[0][k] = _mm256_fmadd_ps(load8(r + k * in + i), v, s[0][k]);
        }
        for (int k = 0; k < 4; ++k) {
            float total = hsum256(_mm256_add_ps(s[0][k], s[1][k]));
            for (int t = i; t < in; ++t)
                total += widen(r[k * in + t]) * x[t];
            y[j + k] = total;
        }
    }
    for (; j < end; ++j) {
        float total = 0;
        for (int i = 0; i < in; ++i)
            total += widen(w[j * in + i]) * x[i];
        y[j] = total;
    }
}

__attribute__((target("avx512f"))) void axpyAvx512(float a, const float* x, float* y, int n)
{
    const __m512 va = _mm512_set1_ps(a);
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(y + i, _mm512_fmadd_ps(va, _mm512_loadu_ps(x + i), _mm512_loadu_ps(y + i)));
    for (; i < n; ++i) y[i] += a * x[i];
}

__attribute__((target("avx512f"), always_inline)) inline __m512 load16(const float* p) { return _mm512_loadu_ps(p); }
__attribute__((target("avx512f"), always_inline)) inline __m512 load16(const std::uint16_t* p) { return engines::loadHalves16(p); }

// As gemvAvx2, sixteen lanes wide.
template <class Element>
__attribute__((target("avx512f"))) void gemvAvx512(const Element* w, int in, const float* x, std::size_t begin,
                                                   std::size_t end, float* y)
{
    constexpr int line = 64 / sizeof(Element);
    const std::size_t ahead = prefetchRows<Element>(in) * in;
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const Element* r = w + j * in;
        __m512 s[2][4] = {};
        int i = 0;
        for (; i + line <= in; i += line) {
            for (int k = 0; k < 4; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(r + ahead + k * in + i), _MM_HINT_T0);
            for (int part = 0; part < line; part += 16) {
                const __m512 v = _mm512_loadu_ps(x + i + part);
                __m512* sums = s[part / 16 % 2];
                for (int k = 0; k < 4; ++k)
                    sums[k] = _mm512_fmadd_ps(load16(r + k * in + i + part), v, sums[k]);
            }
        }
        for (; i + 16 <= in; i += 16) {
            const __m512 v = _mm512_loadu_ps(x + i);
            for (int k = 0; k < 4; ++k)
                s[0][k] = _mm512_fmadd_ps(load16(r + k * in + i), v, s[0][k]);
        }
        for (int k = 0; k < 4; ++k) {
            float total = _mm512_reduce_add_ps(_mm512_add_ps(s[0][k], s[1][k]));
            for (int t = i; t < in; ++t)
                total += widen(r[k * in + t]) * x[t];
            y[j + k] = total;
        }
    }
    gemvAvx2(w + j * in, in, x, 0, end - j, y + j);
}

__attribute__((target("avx512f"), always_inline)) inline __m512 exp16(__m512 x)
{
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-87.33f)), _mm512_set1_ps(88.37f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 p = _mm512_set1_ps(1.9875691500e-4f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.3981999507e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(8.3334519073e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(4.1665795894e-2f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.6666665459e-1f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(5.0000001201e-1f));
    p = _mm512_fmadd_ps(_mm512_mul_ps(p, r), r, _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
    return _mm512_scalef_ps(p, n);
}

__attribute__((target("avx512f"))) void softmaxAvx512(float* row, int n, float peak)
{
    const __m512 shift = _mm512_set1_ps(peak);
    __m512 sums = _mm512_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(row + i), shift));
        _mm512_storeu_ps(row + i, e);
        sums = _mm512_add_ps(sums, e);
    }
    float sum = _mm512_reduce_add_ps(sums);
    for (; i < n; ++i)
        sum += row[i] = std::exp(row[i] - peak);
    const __m512 inverse = _mm512_set1_ps(1.0f / sum);
    for (i = 0; i + 16 <= n; i += 16)
        _mm512_storeu_ps(row + i, _mm512_mul_ps(_mm512_loadu_ps(row + i), inverse));
    for (; i < n; ++i)
        row[i] *= 1.0f / sum;
}

__attribute__((target("avx512f"))) double expSumAvx512(const float* x, int n, float shift)
{
    const __m512 s = _mm512_set1_ps(shift);
    __m512 sums = _mm512_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
        sums = _mm512_add_ps(sums, exp16(_mm512_sub_ps(_mm512_loadu_ps(x + i), s)));
    double sum = _mm512_reduce_add_ps(sums);
    for (; i < n; ++i)
        sum += std::exp(x[i] - shift);
    return sum;
}

__attribute__((target("avx512f"))) void geluAvx512(float* x, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_loadu_ps(x + i);
        const __m512 z = _mm512_mul_ps(v, _mm512_set1_ps(0.70710678118654752f));
        const __m512 a = _mm512_abs_ps(z);
        const __m512 t = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_fmadd_ps(a, _mm512_set1_ps(0.3275911f), _mm512_set1_ps(1.0f)));
        __m512 p = _mm512_set1_ps(1.061405429f);
        p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-1.453152027f));
        p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(1.421413741f));
        p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.284496736f));
        p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.254829592f));
        p = _mm512_mul_ps(p, t);
        const __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_mul_ps(a, a)));
        const __m512 erfAbs = _mm512_fnmadd_ps(p, e, _mm512_set1_ps(1.0f));
        const __mmask16 negative = _mm512_cmp_ps_mask(z, _mm512_setzero_ps(), _CMP_LT_OQ);
        const __m512 erf = _mm512_mask_sub_ps(erfAbs, negative, _mm512_setzero_ps(), erfAbs);
        _mm512_storeu_ps(x + i, _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(0.5f), v), _mm512_add_ps(_mm512_set1_ps(1.0f), erf)));
    }
    for (; i < n; ++i)
        x[i] = geluOne(x[i]);
}

__attribute__((target("avx512f"))) float maxAvx512(const float* x, int n)
{
    if (n < 16)
        return maxPortable(x, n);
    __m512 m = _mm512_loadu_ps(x);
    int i = 16;
    for (; i + 16 <= n; i += 16)
        m = _mm512_max_ps(m, _mm512_loadu_ps(x + i));
    float peak = _mm512_reduce_max_ps(m);
    for (; i < n; ++i)
        peak = std::max(peak, x[i]);
    return peak;
}

__attribute__((target("avx512f"))) void weightedRowsAvx512(const float* w, int rows, int cols, const float* p, float* out)
{
    if (cols % 64 != 0) {
        std::fill(out, out + cols, 0.0f);
        for (int j = 0; j < rows; ++j)
            axpyAvx512(p[j], w + static_cast<std::size_t>(j) * cols, out, cols);
        return;
    }
    for (int c = 0; c < cols; c += 64) {
        __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
        for (int j = 0; j < rows; ++j) {
            const float* r = w + static_cast<std::size_t>(j) * cols + c;
            const __m512 weight = _mm512_set1_ps(p[j]);
            a0 = _mm512_fmadd_ps(weight, _mm512_loadu_ps(r), a0);
            a1 = _mm512_fmadd_ps(weight, _mm512_loadu_ps(r + 16), a1);
            a2 = _mm512_fmadd_ps(weight, _mm512_loadu_ps(r + 32), a2);
            a3 = _mm512_fmadd_ps(weight, _mm512_loadu_ps(r + 48), a3);
        }
        _mm512_storeu_ps(out + c, a0);
        _mm512_storeu_ps(out + c + 16, a1);
        _mm512_storeu_ps(out + c + 32, a2);
        _mm512_storeu_ps(out + c + 48, a3);
    }
}

__attribute__((target("avx512f"))) void weightedHalfRowsAvx512(const std::uint16_t* w, int rows, int cols,
                                                             const float* p, float* out)
{
    if (cols % 64 != 0) {
        weightedHalfRowsAvx2(w, rows, cols, p, out);
        return;
    }
    for (int c = 0; c < cols; c += 64) {
        __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
        for (int j = 0; j < rows; ++j) {
            const std::uint16_t* r = w + static_cast<std::size_t>(j) * cols + c;
            const __m512 weight = _mm512_set1_ps(p[j]);
            a0 = _mm512_fmadd_ps(weight, load16(r), a0);
            a1 = _mm512_fmadd_ps(weight, load16(r + 16), a1);
            a2 = _mm512_fmadd_ps(weight, load16(r + 32), a2);
            a3 = _mm512_fmadd_ps(weight, load16(r + 48), a3);
        }
        _mm512_storeu_ps(out + c, a0);
        _mm512_storeu_ps(out + c + 16, a1);
        _mm512_storeu_ps(out + c + 32, a2);
        _mm512_storeu_ps(out + c + 48, a3);
    }
}

struct Table {
    void (*gemv)(const float*, int, const float*, std::size_t, std::size_t, float*);
    void (*gemvHalf)(const std::uint16_t*, int, const float*, std::size_t, std::size_t, float*);
    void (*softmax)(float*, int, float);
    double (*expSum)(const float*, int, float);
    void (*gelu)(float*, std::size_t);
    void (*weightedRows)(const float*, int, int, const float*, float*);
    void (*weightedHalfRows)(const std::uint16_t*, int, int, const float*, float*);
    void (*toFloats)(const std::uint16_t*, float*, std::size_t);
    void (*toHalves)(const float*, std::uint16_t*, std::size_t);
    float (*max)(const float*, int);
};

constexpr Table tables[] = {
    {gemvPortable, gemvHalfPortable, softmaxPortable, expSumPortable,
     geluPortable, weightedRowsPortable, weightedHalfRowsPortable, engines::halvesToFloatsPortable, engines::floatsToHalvesPortable, maxPortable},
    {gemvAvx2<float>, gemvAvx2<std::uint16_t>, softmaxAvx2, expSumAvx2, geluAvx2,
     weightedRowsAvx2, weightedHalfRowsAvx2, engines::halvesToFloatsF16c, engines::floatsToHalvesF16c, maxAvx2},
    {gemvAvx512<float>, gemvAvx512<std::uint16_t>, softmaxAvx512, expSumAvx512,
     geluAvx512, weightedRowsAvx512, weightedHalfRowsAvx512, engines::halvesToFloatsAvx512, engines::floatsToHalvesF16c, maxAvx512},
};

std::atomic<Level> active{detectedLevel()};

const Table& table() { return tables[static_cast<int>(active.load(std::memory_order_relaxed))]; }

}

Level detectedLevel()
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    if (cpu.avx512f) return Level::avx512;
    if (cpu.avx2 && cpu.fma && cpu.f16c)
        return Level::avx2;
    return Level::portable;
}

Level activeLevel() { return active.load(); }

void setLevel(Level level) { active.store(std::min(level, detectedLevel())); }

const char* levelName(Level level)
{
    switch (level) {
    case Level::avx512: return "avx512";
    case Level::avx2: return "avx2";
    case Level::portable: break;
    }
    return "portable";
}

void useSingleThreadedBlas() { openblas_set_num_threads(1); }

void toFloats(const std::uint16_t* halves, float* floats, std::size_t count)
{
    table().toFloats(halves, floats, count);
}

void toHalves(const float* floats, std::uint16_t* halves, std::size_t count)
{
    table().toHalves(floats, halves, count);
}

void rowDots(const float* rows, int count, int width, const float* x, float* out)
{
    table().gemv(rows, width, x, 0, static_cast<std::size_t>(count), out);
}

void rowDots(const std::uint16_t* rows, int count, int width, const float* x, float* out)
{
    table().gemvHalf(rows, width, x, 0, static_cast<std::size_t>(count), out);
}

void weightedRows(const float* rows, int count, int width, const float* weights, float* out)
{
    table().weightedRows(rows, count, width, weights, out);
}

void weightedRows(const std::uint16_t* rows, int count, int width, const float* weights, float* out)
{
    table().weightedHalfRows(rows, count, width, weights, out);
}

namespace {

// Rows [row, row + rowCount) of y (+)= x · Wᵀ + b over output columns [column, column +
// columnCount), then GELU if asked; `w` holds those columns' rows of W in float32.
// A single-threaded OpenBLAS product.
void productBlock(const Linear& l, const float* w, const float* x, int row, int rowCount, int column, int columnCount,
                  float* y, Then then)
{
    for (int r = row; r < row + rowCount; ++r) {
        float* out = y + static_cast<std::size_t>(r) * l.out + column;
        if (then == Then::add) {
            if (l.b)
                add(out, l.b + column, static_cast<std::size_t>(columnCount));
        } else if (l.b) {
            std::copy(l.b + column, l.b + column + columnCount, out);
        } else {
            std::fill(out, out + columnCount, 0.0f);
        }
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rowCount, columnCount, l.in, 1.0f,
                x + static_cast<std::size_t>(row) * l.in, l.in, w, l.in, 1.0f,
                y + static_cast<std::size_t>(row) * l.out + column, l.out);
    if (then == Then::gelu)
        for (int r = row; r < row + rowCount; ++r)
            table().gelu(y + static_cast<std::size_t>(r) * l.out + column, static_cast<std::size_t>(columnCount));
}

// W in float32: as stored, or float16 weights widened once into `scratch`.
const float* floatWeights(const Linear& l, std::vector<float>& scratch, ThreadPool& pool)
{
    if (l.w)
        return l.w;
    scratch.resize(static_cast<std::size_t>(l.out) * l.in);
    float* const to = scratch.data();
    pool.parallelRanges(scratch.size(), 4096, [&](std::size_t begin, std::size_t end) {
        toFloats(l.half + begin, to + begin, end - begin);
    });
    return to;
}

// Splitting a product into blocks of rows packs all of W again for each block;
// splitting it into blocks of output columns packs all of x again. Many rows split
// the side whose repeats cost less; a few rows always split the columns.
bool splitRows(const Linear& l, int rows, const ThreadPool& pool) { return rows >= 32 * pool.size() && l.out <= rows; }

// Two blocks per thread: enough to even out a late thread, and no more repacking.
std::size_t blockGrain(int total, const ThreadPool& pool, std::size_t least)
{
    const auto blocks = static_cast<std::size_t>(2 * pool.size());
    return std::max<std::size_t>(least, (static_cast<std::size_t>(total) + blocks - 1) / blocks);
}

// Float16 weights are widened block by block, so no thread widens more of W than it uses.
void productColumns(const Linear& l, const float* x, int rows, float* y, Then then, ThreadPool& pool)
{
    const std::size_t in = static_cast<std::size_t>(l.in);
    pool.parallelRanges(static_cast<std::size_t>(l.out), blockGrain(l.out, pool, 64), [&](std::size_t begin, std::size_t end) {
        const float* w = l.w + begin * in;
        if (!l.w) {
            thread_local std::vector<float> widened;
            widened.resize((end - begin) * in);
            toFloats(l.half + begin * in, widened.data(), widened.size());
            w = widened.data();
        }
        productBlock(l, w, x, 0, rows, static_cast<int>(begin), static_cast<int>(end - begin), y, then);
    });
}

// Each block of rows goes through every product, over all of each W, while that
// block of x is in cache; float16 weights are widened once for the call.
void productRows(const Product* first, const Product* last, const float* x, int rows, ThreadPool& pool)
{
    thread_local std::vector<std::vector<float>> widened;  // the caller's; workers only read it
    thread_local std::vector<const float*> weights;
    widened.resize(std::max(widened.size(), static_cast<std::size_t>(last - first)));
    weights.clear();
    for (const Product* p = first; p != last; ++p)
        weights.push_back(floatWeights(p->l, widened[weights.size()], pool));
    const float* const* w = weights.data();
    pool.parallelRanges(static_cast<std::size_t>(rows), blockGrain(rows, pool, 16), [&](std::size_t begin, std::size_t end) {
        for (const Product* p = first; p != last; ++p)
            productBlock(p->l, w[p - first], x, static_cast<int>(begin), static_cast<int>(end - begin), 0, p->l.out,
                         p->y, p->then);
    });
}

// One input row, each matrix streamed once; the rows of all of them spread over the
// pool in one pass, since a decoder step is otherwise dozens of short passes.
void productsOfOneRow(std::initializer_list<Product> products, const float* x, ThreadPool& pool)
{
    const Table& kernels = table();
    std::size_t total = 0;
    for (const Product& p : products)
        total += static_cast<std::size_t>(p.l.out);
    constexpr std::size_t grain = 16;
    pool.parallelRanges(total, grain, [&](std::size_t begin, std::size_t end) {
        std::size_t first = 0;  // of this product's rows among all of them
        for (const Product& p : products) {
            const Linear& l = p.l;
            const std::size_t to = std::min(end, first + static_cast<std::size_t>(l.out));
            for (std::size_t at = std::max(begin, first); at < to; at += grain) {
                const std::size_t j = at - first, count = std::min(grain, to - at);
                float sum[grain];
                float* const out = p.then == Then::add ? sum : p.y + j;
                const std::size_t offset = j * static_cast<std::size_t>(l.in);
                if (l.half)
                    kernels.gemvHalf(l.half + offset, l.in, x, 0, count, out);
                else
                    kernels.gemv(l.w + offset, l.in, x, 0, count, out);
                if (l.b)
                    add(out, l.b + j, count);
                if (p.then == Then::gelu)
                    kernels.gelu(out, count);
                if (p.then == Then::add)
                    add(p.y + j, sum, count);
            }
            first += static_cast<std::size_t>(l.out);
        }
    });
}

}

void linear(const Linear& l, const float* x, int rows, float* y, ThreadPool& pool)
{
    linear({{l, y}}, x, rows, pool);
}

void linear(std::initializer_list<Product> products, const float* x, int rows, ThreadPool& pool)
{
    if (rows == 1) {
        productsOfOneRow(products, x, pool);
        return;
    }
    if (std::all_of(products.begin(), products.end(), [&](const Product& p) { return splitRows(p.l, rows, pool); })) {
        productRows(products.begin(), products.end(), x, rows, pool);
        return;
    }
    for (const Product& p : products) {
        if (splitRows(p.l, rows, pool))
            productRows(&p, &p + 1, x, rows, pool);
        else
            productColumns(p.l, x, rows, p.y, p.then, pool);
    }
}

void feedForward(const Linear& fc1, const Linear& fc2, const float* x, int rows, float* wide, float* y,
                 ThreadPool& pool)
{
    linear({{fc1, wide, Then::gelu}}, x, rows, pool);
    linear({{fc2, y, Then::add}}, wide, rows, pool);
}

namespace {

// Σ f(in[i]) in double, over four independent sums so the adds overlap.
template <class F>
double sumOf(const float* in, int width, F f)
{
    double sums[4] = {};
    int i = 0;
    for (; i + 4 <= width; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += f(in[i + k]);
    for (; i < width; ++i)
        sums[0] += f(in[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

}

void layerNorm(const float* x, float* y, int rows, int width, const Norm& norm, ThreadPool& pool)
{
    pool.parallelRanges(static_cast<std::size_t>(rows), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const float* in = x + r * width;
            float* out = y + r * width;
            const double mean = sumOf(in, width, [](float v) { return static_cast<double>(v); }) / width;
            const double variance = sumOf(in, width, [&](float v) { return (v - mean) * (v - mean); }) / width;
            const float scale = static_cast<float>(1.0 / std::sqrt(variance + 1e-5));
            const auto m = static_cast<float>(mean);
            for (int i = 0; i < width; ++i) out[i] = (in[i] - m) * scale * norm.w[i] + norm.b[i];
        }
    });
}

void add(float* y, const float* x, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) y[i] += x[i];
}

void softmax(float* row, int count)
{
    const float peak = table().max(row, count);
    if (peak == -std::numeric_limits<float>::infinity()) {
        std::fill(row, row + count, 0.0f);
        return;
    }
    table().softmax(row, count, peak);
}

double logSumExp(const float* values, int count)
{
    const float peak = table().max(values, count);
    if (peak == -std::numeric_limits<float>::infinity())
        return peak;
    return peak + std::log(table().expSum(values, count, peak));
}

}

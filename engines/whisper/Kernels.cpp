#include "engines/whisper/Kernels.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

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

__attribute__((target("avx2,fma"))) float hsum256(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    float total = hsum256(_mm256_add_ps(s0, s1));
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

__attribute__((target("avx2,fma"))) void axpyAvx2(float a, const float* x, float* y, int n)
{
    const __m256 va = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i) y[i] += a * x[i];
}

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const std::uint16_t* a, const float* b, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i))),
                                                  _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8))),
                                                  _mm256_loadu_ps(b + i + 8), s1);
    }
    float total = hsum256(_mm256_add_ps(s0, s1));
    for (; i < n; ++i) total += halfToFloat(a[i]) * b[i];
    return total;
}

__attribute__((target("avx2,fma,f16c"), always_inline)) inline __m256 load8(const std::uint16_t* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx512f"), always_inline)) inline __m512 load16(const std::uint16_t* p)
{
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Four rows at a time share each load of x; the weights stream through once.
__attribute__((target("avx2,fma"))) void gemvAvx2(const float* w, int in, const float* x, std::size_t begin,
                                                  std::size_t end, float* y)
{
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const float* r = w + j * in;
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= in; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            s0 = _mm256_fmadd_ps(_mm256_loadu_ps(r + i), v, s0);
            s1 = _mm256_fmadd_ps(_mm256_loadu_ps(r + in + i), v, s1);
            s2 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 2 * in + i), v, s2);
            s3 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 3 * in + i), v, s3);
        }
        float t[4] = {hsum256(s0), hsum256(s1), hsum256(s2), hsum256(s3)};
        for (; i < in; ++i)
            for (int k = 0; k < 4; ++k)
                t[k] += r[k * in + i] * x[i];
        std::copy(t, t + 4, y + j);
    }
    for (; j < end; ++j)
        y[j] = dotAvx2(w + j * in, x, in);
}

__attribute__((target("avx2,fma,f16c"))) void gemvHalfAvx2(const std::uint16_t* w, int in, const float* x,
                                                           std::size_t begin, std::size_t end, float* y)
{
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const std::uint16_t* r = w + j * in;
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= in; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            s0 = _mm256_fmadd_ps(load8(r + i), v, s0);
            s1 = _mm256_fmadd_ps(load8(r + in + i), v, s1);
            s2 = _mm256_fmadd_ps(load8(r + 2 * in + i), v, s2);
            s3 = _mm256_fmadd_ps(load8(r + 3 * in + i), v, s3);
        }
        float t[4] = {hsum256(s0), hsum256(s1), hsum256(s2), hsum256(s3)};
        for (; i < in; ++i)
            for (int k = 0; k < 4; ++k)
                t[k] += halfToFloat(r[k * in + i]) * x[i];
        std::copy(t, t + 4, y + j);
    }
    for (; j < end; ++j)
        y[j] = dotHalfAvx2(w + j * in, x, in);
}

__attribute__((target("avx512f"))) float dotAvx512(const float* a, const float* b, int n)
{
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), s0);
        s1 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 16), _mm512_loadu_ps(b + i + 16), s1);
    }
    if (i + 16 <= n) {
        s0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), s0);
        i += 16;
    }
    float total = _mm512_reduce_add_ps(_mm512_add_ps(s0, s1));
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

__attribute__((target("avx512f"))) void axpyAvx512(float a, const float* x, float* y, int n)
{
    const __m512 va = _mm512_set1_ps(a);
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(y + i, _mm512_fmadd_ps(va, _mm512_loadu_ps(x + i), _mm512_loadu_ps(y + i)));
    for (; i < n; ++i) y[i] += a * x[i];
}

__attribute__((target("avx512f"))) float dotHalfAvx512(const std::uint16_t* a, const float* b, int n)
{
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm512_fmadd_ps(_mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i))),
                                                  _mm512_loadu_ps(b + i), s0);
        s1 = _mm512_fmadd_ps(_mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 16))),
                                                  _mm512_loadu_ps(b + i + 16), s1);
    }
    float total = _mm512_reduce_add_ps(_mm512_add_ps(s0, s1));
    for (; i < n; ++i) total += halfToFloat(a[i]) * b[i];
    return total;
}

__attribute__((target("avx512f"))) void gemvAvx512(const float* w, int in, const float* x, std::size_t begin,
                                                   std::size_t end, float* y)
{
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const float* r = w + j * in;
        __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps(), s2 = _mm512_setzero_ps(), s3 = _mm512_setzero_ps();
        int i = 0;
        for (; i + 16 <= in; i += 16) {
            const __m512 v = _mm512_loadu_ps(x + i);
            s0 = _mm512_fmadd_ps(_mm512_loadu_ps(r + i), v, s0);
            s1 = _mm512_fmadd_ps(_mm512_loadu_ps(r + in + i), v, s1);
            s2 = _mm512_fmadd_ps(_mm512_loadu_ps(r + 2 * in + i), v, s2);
            s3 = _mm512_fmadd_ps(_mm512_loadu_ps(r + 3 * in + i), v, s3);
        }
        float t[4] = {_mm512_reduce_add_ps(s0), _mm512_reduce_add_ps(s1), _mm512_reduce_add_ps(s2),
                      _mm512_reduce_add_ps(s3)};
        for (; i < in; ++i)
            for (int k = 0; k < 4; ++k)
                t[k] += r[k * in + i] * x[i];
        std::copy(t, t + 4, y + j);
    }
    for (; j < end; ++j)
        y[j] = dotAvx512(w + j * in, x, in);
}

__attribute__((target("avx512f"))) void gemvHalfAvx512(const std::uint16_t* w, int in, const float* x,
                                                       std::size_t begin, std::size_t end, float* y)
{
    std::size_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const std::uint16_t* r = w + j * in;
        __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps(), s2 = _mm512_setzero_ps(), s3 = _mm512_setzero_ps();
        int i = 0;
        for (; i + 16 <= in; i += 16) {
            const __m512 v = _mm512_loadu_ps(x + i);
            s0 = _mm512_fmadd_ps(load16(r + i), v, s0);
            s1 = _mm512_fmadd_ps(load16(r + in + i), v, s1);
            s2 = _mm512_fmadd_ps(load16(r + 2 * in + i), v, s2);
            s3 = _mm512_fmadd_ps(load16(r + 3 * in + i), v, s3);
        }
        float t[4] = {_mm512_reduce_add_ps(s0), _mm512_reduce_add_ps(s1), _mm512_reduce_add_ps(s2),
                      _mm512_reduce_add_ps(s3)};
        for (; i < in; ++i)
            for (int k = 0; k < 4; ++k)
                t[k] += halfToFloat(r[k * in + i]) * x[i];
        std::copy(t, t + 4, y + j);
    }
    for (; j < end; ++j)
        y[j] = dotHalfAvx512(w + j * in, x, in);
}

struct Table {
    float (*dot)(const float*, const float*, int);
    void (*axpy)(float, const float*, float*, int);
    float (*dotHalf)(const std::uint16_t*, const float*, int);
    void (*gemv)(const float*, int, const float*, std::size_t, std::size_t, float*);
    void (*gemvHalf)(const std::uint16_t*, int, const float*, std::size_t, std::size_t, float*);
};

constexpr Table tables[] = {
    {dotPortable, axpyPortable, dotHalfPortable, gemvPortable, gemvHalfPortable},
    {dotAvx2, axpyAvx2, dotHalfAvx2, gemvAvx2, gemvHalfAvx2},
    {dotAvx512, axpyAvx512, dotHalfAvx512, gemvAvx512, gemvHalfAvx512},
};

std::atomic<Level> active{detectedLevel()};

const Table& table() { return tables[static_cast<int>(active.load(std::memory_order_relaxed))]; }

}

Level detectedLevel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Level::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c"))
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

void setBlasThreads(int threads) { openblas_set_num_threads(threads); }

float dot(const float* a, const float* b, int count) { return table().dot(a, b, count); }
void axpy(float a, const float* x, float* y, int count) { table().axpy(a, x, y, count); }
float dotHalf(const std::uint16_t* a, const float* b, int count) { return table().dotHalf(a, b, count); }

void linear(const Linear& l, const float* x, int rows, float* y, ThreadPool& pool)
{
    if (rows == 1) {
        // Memory-bound: stream the weights once, rows spread over the pool.
        const Table& kernels = table();
        pool.parallelRanges(static_cast<std::size_t>(l.out), 16, [&](std::size_t begin, std::size_t end) {
            if (l.half)
                kernels.gemvHalf(l.half, l.in, x, begin, end, y);
            else
                kernels.gemv(l.w, l.in, x, begin, end, y);
            if (l.b)
                for (std::size_t j = begin; j < end; ++j)
                    y[j] += l.b[j];
        });
        return;
    }
    for (int r = 0; r < rows; ++r) {
        float* out = y + static_cast<std::size_t>(r) * l.out;
        if (l.b)
            std::copy(l.b, l.b + l.out, out);
        else
            std::fill(out, out + l.out, 0.0f);
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, l.out, l.in, 1.0f, x, l.in, l.w, l.in, 1.0f, y, l.out);
}

void layerNorm(const float* x, float* y, int rows, int width, const Norm& norm, ThreadPool& pool)
{
    pool.parallelRanges(static_cast<std::size_t>(rows), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const float* in = x + r * width;
            float* out = y + r * width;
            double mean = 0;
            for (int i = 0; i < width; ++i) mean += in[i];
            mean /= width;
            double variance = 0;
            for (int i = 0; i < width; ++i) variance += (in[i] - mean) * (in[i] - mean);
            variance /= width;
            const float scale = static_cast<float>(1.0 / std::sqrt(variance + 1e-5));
            const auto m = static_cast<float>(mean);
            for (int i = 0; i < width; ++i) out[i] = (in[i] - m) * scale * norm.w[i] + norm.b[i];
        }
    });
}

void gelu(float* x, std::size_t count, ThreadPool& pool)
{
    pool.parallelRanges(count, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
    });
}

void add(float* y, const float* x, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) y[i] += x[i];
}

void softmax(float* row, int count)
{
    const float peak = *std::max_element(row, row + count);
    if (peak == -std::numeric_limits<float>::infinity()) {
        std::fill(row, row + count, 0.0f);
        return;
    }
    float sum = 0;
    for (int i = 0; i < count; ++i) sum += row[i] = std::exp(row[i] - peak);
    const float inverse = 1.0f / sum;
    for (int i = 0; i < count; ++i) row[i] *= inverse;
}

}

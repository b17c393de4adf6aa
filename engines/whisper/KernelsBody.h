// The kernels written once over GCC vectors of `lanes` floats. Each kernel file
// sets `lanes` and its processor target, includes this, then defines how its
// instruction set widens float16 (declared below). It includes the
// standard headers and the Float16 and Weights headers before its target, so
// their inline functions are never compiled for a processor the program may not
// run on; the vector helpers below (FloatVectors.h) are meant for the target.
//
// Internal linkage on purpose: every copy is compiled for its own instruction
// set and the linker must not merge them.
#include "engines/common/FloatVectors.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Weights.h"

namespace whisper::kernels {
namespace {

using Vectors = engines::FloatVectors<lanes>;
using Floats = Vectors::Floats;
using Ints = Vectors::Ints;

Floats loadHalves(const std::uint16_t* at);

float geluOne(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

// The exact form, 0.5 x (1 + erf(x / √2)), with erf from Abramowitz and Stegun
// 7.1.26 (within 1.5e-7 of erf).
void gelu(float* x, std::size_t n)
{
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const Floats v = Vectors::load(x + i);
        const Floats z = v * 0.70710678118654752f;
        const Ints sign = __builtin_bit_cast(Ints, z) & static_cast<std::int32_t>(0x80000000u);
        const Floats a = __builtin_bit_cast(Floats, __builtin_bit_cast(Ints, z) ^ sign);
        const Floats t = 1.0f / (a * 0.3275911f + 1.0f);
        Floats p = Vectors::splat(1.061405429f);
        p = p * t - 1.453152027f;
        p = p * t + 1.421413741f;
        p = p * t - 0.284496736f;
        p = p * t + 0.254829592f;
        const Floats erfAbs = 1.0f - p * t * Vectors::exponential(-(a * a));
        const Floats erf = __builtin_bit_cast(Floats, __builtin_bit_cast(Ints, erfAbs) | sign);
        Vectors::store(x + i, 0.5f * v * (1.0f + erf));
    }
    for (; i < n; ++i)
        x[i] = geluOne(x[i]);
}

float largest(const float* x, int n)
{
    if (n < lanes)
        return *std::max_element(x, x + n);
    Floats m = Vectors::load(x);
    int i = lanes;
    for (; i + lanes <= n; i += lanes) {
        const Floats v = Vectors::load(x + i);
        m = v > m ? v : m;
    }
    float peak = Vectors::largestOf(m);
    for (; i < n; ++i)
        peak = std::max(peak, x[i]);
    return peak;
}

// row[i] = e^(row[i] - peak), returning their sum.
float exponentiate(float* row, int n, float peak)
{
    Floats sums {};
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
        const Floats e = Vectors::exponential(Vectors::load(row + i) - peak);
        Vectors::store(row + i, e);
        sums += e;
    }
    float sum = Vectors::sumOf(sums);
    for (; i < n; ++i)
        sum += row[i] = std::exp(row[i] - peak);
    return sum;
}

void softmax(float* row, int n, float peak)
{
    const float inverse = 1.0f / exponentiate(row, n, peak);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        Vectors::store(row + i, Vectors::load(row + i) * inverse);
    for (; i < n; ++i)
        row[i] *= inverse;
}

double expSum(const float* x, int n, float shift)
{
    Floats sums {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        sums += Vectors::exponential(Vectors::load(x + i) - shift);
    double sum = Vectors::sumOf(sums);
    for (; i < n; ++i)
        sum += std::exp(x[i] - shift);
    return sum;
}

// y[j] = w[j] · x for `count` rows of `in`. Four rows at a time share each load
// of x and the weights stream through once; each pass over a cache line of the
// four rows asks for the same line of rows about 4 KB further on, so the loads
// find them in cache (past the last row too, which is harmless: a prefetch
// never faults).
void rowDots(const float* w, std::size_t count, int in, const float* x, float* y)
{
    constexpr int line = 64 / sizeof(float);
    constexpr int step = line > lanes ? line : lanes;
    const std::size_t rowBytes = static_cast<std::size_t>(in) * sizeof(float);
    const std::size_t ahead = std::max<std::size_t>(4, 4096 / rowBytes) * in;
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const float* r = w + j * in;
        Floats s[2][4] = {};
        int i = 0;
        for (; i + step <= in; i += step) {
            for (int k = 0; k < 4; ++k)
                __builtin_prefetch(r + ahead + k * in + i);
            for (int part = 0; part < step; part += lanes) {
                const Floats v = Vectors::load(x + i + part);
                Floats* sums = s[part / lanes % 2];
                for (int k = 0; k < 4; ++k)
                    sums[k] += Vectors::load(r + k * in + i + part) * v;
            }
        }
        for (; i + lanes <= in; i += lanes) {
            const Floats v = Vectors::load(x + i);
            for (int k = 0; k < 4; ++k)
                s[0][k] += Vectors::load(r + k * in + i) * v;
        }
        for (int k = 0; k < 4; ++k) {
            float total = Vectors::sumOf(s[0][k] + s[1][k]);
            for (int t = i; t < in; ++t)
                total += r[k * in + t] * x[t];
            y[j + k] = total;
        }
    }
    for (; j < count; ++j) {
        const float* r = w + j * in;
        Floats s {};
        int i = 0;
        for (; i + lanes <= in; i += lanes)
            s += Vectors::load(r + i) * Vectors::load(x + i);
        float total = Vectors::sumOf(s);
        for (; i < in; ++i)
            total += r[i] * x[i];
        y[j] = total;
    }
}

// A panel's products with one row of x: four steps of `in` at a time, each with its
// own sums, so the additions overlap while the panel streams in; the panels ahead
// are asked for about 2 KB in advance.
constexpr int panelVectors = panelRows / lanes;

void panelTimesRow(const std::uint16_t* panel, int in, const float* x, float* out)
{
    Floats s[4][panelVectors] = {};
    int i = 0;
    for (; i + 4 <= in; i += 4) {
        __builtin_prefetch(panel + i * panelRows + 1024);
        __builtin_prefetch(panel + i * panelRows + 1024 + 32);
        for (int u = 0; u < 4; ++u) {
            const Floats xi = Vectors::splat(x[i + u]);
            for (int v = 0; v < panelVectors; ++v)
                s[u][v] += xi * loadHalves(panel + (i + u) * panelRows + v * lanes);
        }
    }
    for (; i < in; ++i)
        for (int v = 0; v < panelVectors; ++v)
            s[0][v] += Vectors::splat(x[i]) * loadHalves(panel + i * panelRows + v * lanes);
    for (int v = 0; v < panelVectors; ++v)
        Vectors::store(out + v * lanes, (s[0][v] + s[1][v]) + (s[2][v] + s[3][v]));
}

// A panel's products with `Rows` rows of x, their sums in registers.
template <int Rows>
void panelTimesRows(const std::uint16_t* panel, int in, const float* x, float (*out)[panelRows])
{
    Floats s[Rows][panelVectors] = {};
    for (int i = 0; i < in; ++i) {
        Floats w[panelVectors];
        for (int v = 0; v < panelVectors; ++v)
            w[v] = loadHalves(panel + i * panelRows + v * lanes);
        for (int r = 0; r < Rows; ++r) {
            const Floats xi = Vectors::splat(x[static_cast<std::size_t>(r) * in + i]);
            for (int v = 0; v < panelVectors; ++v)
                s[r][v] += xi * w[v];
        }
    }
    for (int r = 0; r < Rows; ++r)
        for (int v = 0; v < panelVectors; ++v)
            Vectors::store(out[r] + v * lanes, s[r][v]);
}

constexpr int panelTileRows = std::max(1, 12 / panelVectors);

// The last rows of x, fewer than a tile: one instantiation per count.
template <int Rows>
void panelTimesFewRows(int count, const std::uint16_t* panel, int in, const float* x, float (*out)[panelRows])
{
    if constexpr (Rows > 0) {
        if (count == Rows)
            panelTimesRows<Rows>(panel, in, x, out);
        else
            panelTimesFewRows<Rows - 1>(count, panel, in, x, out);
    }
}

void panelProduct(const std::uint16_t* panels, int in, int columns, const float* x, int rows, float* y,
                  std::size_t yStride, bool accumulate)
{
    float sums[panelTileRows][panelRows];
    for (int c = 0; c < columns; c += panelRows) {
        const std::uint16_t* panel = panels + static_cast<std::size_t>(c) * in;
        const int kept = std::min(panelRows, columns - c);
        for (int r = 0; r < rows; r += panelTileRows) {
            const int count = std::min(panelTileRows, rows - r);
            const float* xr = x + static_cast<std::size_t>(r) * in;
            if (count == 1)
                panelTimesRow(panel, in, xr, sums[0]);
            else if (count == panelTileRows)
                panelTimesRows<panelTileRows>(panel, in, xr, sums);
            else
                panelTimesFewRows<panelTileRows - 1>(count, panel, in, xr, sums);
            for (int t = 0; t < count; ++t) {
                float* out = y + (r + t) * yStride + c;
                for (int k = 0; k < kept; ++k)
                    out[k] = accumulate ? out[k] + sums[t][k] : sums[t][k];
            }
        }
    }
}

// Four vectors of columns at a time over every row, then one, then single columns.
void weightedRows(const float* w, int rows, int cols, const float* p, float* out)
{
    int c = 0;
    for (; c + 4 * lanes <= cols; c += 4 * lanes) {
        Floats a[4] = {};
        for (int j = 0; j < rows; ++j) {
            const float* r = w + static_cast<std::size_t>(j) * cols + c;
            const Floats weight = Vectors::splat(p[j]);
            for (int k = 0; k < 4; ++k)
                a[k] += weight * Vectors::load(r + k * lanes);
        }
        for (int k = 0; k < 4; ++k)
            Vectors::store(out + c + k * lanes, a[k]);
    }
    for (; c + lanes <= cols; c += lanes) {
        Floats a {};
        for (int j = 0; j < rows; ++j)
            a += Vectors::splat(p[j]) * Vectors::load(w + static_cast<std::size_t>(j) * cols + c);
        Vectors::store(out + c, a);
    }
    for (; c < cols; ++c) {
        float a = 0;
        for (int j = 0; j < rows; ++j)
            a += p[j] * w[static_cast<std::size_t>(j) * cols + c];
        out[c] = a;
    }
}

// The block's rows meet the keys a chunk at a time, and then the values the same
// way, so a chunk of keys or values is read once from the cache for every row of
// the block; a tile of rows holds its sums for the chunk in registers. The block's
// scores (about 300 KB) sit in the second-level cache in between.
constexpr int chunkVectors = attentionKeyChunk / lanes;
constexpr int tileRows = std::max(1, 12 / chunkVectors);

template <int Rows> void scoreTile(const HeadAttention& a, int first, int chunk, float* scores, int stride)
{
    const float* q[Rows];
    for (int r = 0; r < Rows; ++r)
        q[r] = a.queries + static_cast<std::size_t>(first + r) * a.stride;
    Floats s[Rows][chunkVectors] = {};
    const float* k = a.keyChunks + static_cast<std::size_t>(chunk) * a.width * attentionKeyChunk;
    for (int c = 0; c < a.width; ++c, k += attentionKeyChunk) {
        Floats key[chunkVectors];
        for (int v = 0; v < chunkVectors; ++v)
            key[v] = Vectors::load(k + v * lanes);
        for (int r = 0; r < Rows; ++r) {
            const Floats qc = Vectors::splat(q[r][c]);
            for (int v = 0; v < chunkVectors; ++v)
                s[r][v] += qc * key[v];
        }
    }
    for (int r = 0; r < Rows; ++r)
        for (int v = 0; v < chunkVectors; ++v)
            Vectors::store(scores + static_cast<std::size_t>(first + r) * stride + chunk * attentionKeyChunk + v * lanes,
                  s[r][v] * a.scale);
}

// out[r] += Σ_j weights[r][j] v[j] over the chunk's keys, a chunk's width of columns at a time.
template <int Rows> void valueTile(const HeadAttention& a, int first, int chunk, const float* weights, int stride, float* out)
{
    const int from = chunk * attentionKeyChunk, to = std::min(a.keys, from + attentionKeyChunk);
    for (int c = 0; c < a.paddedWidth; c += attentionKeyChunk) {
        Floats o[Rows][chunkVectors];
        for (int r = 0; r < Rows; ++r)
            for (int t = 0; t < chunkVectors; ++t)
                o[r][t] = Vectors::load(out + static_cast<std::size_t>(first + r) * a.paddedWidth + c + t * lanes);
        const float* v = a.values + static_cast<std::size_t>(from) * a.paddedWidth + c;
        for (int j = from; j < to; ++j, v += a.paddedWidth) {
            Floats value[chunkVectors];
            for (int t = 0; t < chunkVectors; ++t)
                value[t] = Vectors::load(v + t * lanes);
            for (int r = 0; r < Rows; ++r) {
                const Floats weight = Vectors::splat(weights[static_cast<std::size_t>(first + r) * stride + j]);
                for (int t = 0; t < chunkVectors; ++t)
                    o[r][t] += weight * value[t];
            }
        }
        for (int r = 0; r < Rows; ++r)
            for (int t = 0; t < chunkVectors; ++t)
                Vectors::store(out + static_cast<std::size_t>(first + r) * a.paddedWidth + c + t * lanes, o[r][t]);
    }
}

// tile.operator()<Rows>(first) over the rows in tiles, the last one possibly smaller.
template <int Rows = tileRows, class Tile> void forEachTile(int rows, int first, Tile&& tile)
{
    if constexpr (Rows > 0) {
        for (; first + Rows <= rows; first += Rows)
            tile.template operator()<Rows>(first);
        forEachTile<Rows - 1>(rows, first, tile);
    }
}

void attend(const HeadAttention& a)
{
    const int chunks = (a.keys + attentionKeyChunk - 1) / attentionKeyChunk;
    const int stride = chunks * attentionKeyChunk;
    thread_local std::vector<float> scoresBuffer, sumsBuffer;
    scoresBuffer.resize(static_cast<std::size_t>(a.rows) * stride);
    sumsBuffer.assign(static_cast<std::size_t>(a.rows) * a.paddedWidth, 0.0f);
    float* const scores = scoresBuffer.data();
    float* const sums = sumsBuffer.data();
    for (int chunk = 0; chunk < chunks; ++chunk)
        forEachTile(a.rows, 0, [&]<int Rows>(int first) { scoreTile<Rows>(a, first, chunk, scores, stride); });
    thread_local std::vector<float> inverse;
    inverse.resize(static_cast<std::size_t>(a.rows));
    for (int r = 0; r < a.rows; ++r) {
        float* row = scores + static_cast<std::size_t>(r) * stride;
        inverse[r] = 1.0f / exponentiate(row, a.keys, largest(row, a.keys));
    }
    for (int chunk = 0; chunk < chunks; ++chunk)
        forEachTile(a.rows, 0, [&]<int Rows>(int first) { valueTile<Rows>(a, first, chunk, scores, stride, sums); });
    for (int r = 0; r < a.rows; ++r) {
        const float* from = sums + static_cast<std::size_t>(r) * a.paddedWidth;
        float* to = a.out + static_cast<std::size_t>(r) * a.stride;
        for (int c = 0; c < a.width; ++c)
            to[c] = from[c] * inverse[r];
    }
}

// This file's kernels with the shared float16 conversions for its instruction set.
constexpr KernelSet kernelsWith(const char* name, void (*toFloats)(const std::uint16_t*, float*, std::size_t),
                                void (*toHalves)(const float*, std::uint16_t*, std::size_t))
{
    return {name, rowDots, panelProduct, weightedRows, softmax, expSum, largest, gelu, toFloats, toHalves, attend};
}

}
}

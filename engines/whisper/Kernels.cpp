/*
 * Picks the kernel level from the processor's features and an environment variable, maps levels to
 * kernel sets and names, and builds the engine's matrix products, feed-forward, layer norm,
 * softmax and self-attention on a chosen KernelSet, OpenBLAS and the thread pool. linear() routes
 * work by row count: one row goes to productsOfOneRow in a single pool pass. For many rows, the
 * products are split jointly by rows when every product has float32 weights and splitRows agrees;
 * otherwise each product is split by panels, rows or columns. selfAttention keeps thread_local
 * scratch on the calling thread, which pool workers reach through plain pointers during the call.
 */
#include "engines/whisper/Kernels.h"

#include "engines/common/CpuFeatures.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Whisper.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace whisper::kernels {
namespace {

}

Level detectedLevel()
{
    const engines::CpuFeatures& cpu = engines::cpuFeatures();
    // AVX-512 is chosen on avx512f alone, while the AVX2 level also needs FMA and F16C.
    if (cpu.avx512f) return Level::avx512;
    if (cpu.avx2 && cpu.fma && cpu.f16c)
        return Level::avx2;
    return Level::portable;
}

Level chosenLevel()
{
    const char* wanted = std::getenv(kernelsVariable);
    if (!wanted || !*wanted)
        return detectedLevel();
    const std::optional<Level> named = levelNamed(wanted);
    // Relies on the enum order portable < avx2 < avx512. For example, when avx2 is detected,
    // "portable" or "avx2" is accepted, and "avx512" or an unknown name throws.
    if (named && *named <= detectedLevel())
        return *named;
    std::string runs;
    // Lists the runnable levels from the detected one downward, so a detected avx2 gives "avx2,
    // portable".
    for (int level = static_cast<int>(detectedLevel()); level >= 0; --level)
        runs += std::string(runs.empty() ? "" : ", ") + levelName(static_cast<Level>(level));
    throw Error(std::string(kernelsVariable) + " asks for the kernels \"" + wanted
                + "\", which this processor cannot run; it runs " + runs + ".");
}

const KernelSet& kernelsAt(Level level)
{
    // There is no default case: portable and any other value fall through to the portable set.
    switch (level) {
    case Level::avx512: return avx512Kernels;
    case Level::avx2: return avx2Kernels;
    case Level::portable: break;
    }
    return portableKernels;
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::avx512: return "avx512";
    case Level::avx2: return "avx2";
    case Level::portable: break;
    }
    return "portable";
}

std::optional<Level> levelNamed(std::string_view name)
{
    // An exact, case-sensitive comparison with levelName, so "AVX2" names nothing.
    for (const Level level : {Level::portable, Level::avx2, Level::avx512})
        if (name == levelName(level))
            return level;
    return std::nullopt;
}

void useSingleThreadedBlas() { openblas_set_num_threads(1); }

void toFloats(const KernelSet& set, const std::uint16_t* halves, float* floats, std::size_t count)
{
    set.toFloats(halves, floats, count);
}

void panelRow(const Linear& l, int row, float* out)
{
    // W's rows sit in panels of panelRows rows, interleaved so that value i of a row lies
    // i·panelRows past the row's first value. For example, value 5 of row panelRows + 2 is at
    // in·panelRows + 5·panelRows + 2.
    const std::uint16_t* at = l.panels + static_cast<std::size_t>(row / panelRows) * l.in * panelRows + row % panelRows;
    for (int i = 0; i < l.in; ++i)
        out[i] = halfToFloat(at[static_cast<std::size_t>(i) * panelRows]);
}

void toHalves(const KernelSet& set, const float* floats, std::uint16_t* halves, std::size_t count)
{
    set.toHalves(floats, halves, count);
}

void rowDots(const KernelSet& set, const float* rows, int count, int width, const float* x, float* out)
{
    set.rowDots(rows, static_cast<std::size_t>(count), width, x, out);
}


void weightedRows(const KernelSet& set, const float* rows, int count, int width, const float* weights, float* out)
{
    set.weightedRows(rows, count, width, weights, out);
}

void panelDots(const KernelSet& set, const std::uint16_t* panels, int width, int count, const float* x, float* out)
{
    // A single row of x, so yStride is never stepped; the results are stored, not accumulated.
    set.panelProduct(panels, width, count, x, 1, out, 0, false);
}

namespace {

// Rows [row, row + rowCount) of y (+)= x · Wᵀ + b over output columns [column, column +
// columnCount), then GELU if asked; `w` holds those columns' rows of W in float32.
// A single-threaded OpenBLAS product.
void productBlock(const KernelSet& set, const Linear& l, const float* w, const float* x, int row, int rowCount, int column, int columnCount,
                  float* y, Then then)
{
    // y is first set to the bias, to zeros, or (for add) has the bias added to it. sgemm runs with
    // beta 1, so x·Wᵀ lands on top of whatever y holds.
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
    // w starts at W's row for `column` and holds l.in values per row, so the transposed product
    // gives exactly the block's columns.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rowCount, columnCount, l.in, 1.0f,
                x + static_cast<std::size_t>(row) * l.in, l.in, w, l.in, 1.0f,
                y + static_cast<std::size_t>(row) * l.out + column, l.out);
    // GELU comes only after both the bias and the whole product are in y.
    if (then == Then::gelu)
        for (int r = row; r < row + rowCount; ++r)
            set.gelu(y + static_cast<std::size_t>(r) * l.out + column, static_cast<std::size_t>(columnCount));
}

// Rows [0, rows) of y (+)= x · Wᵀ + b over output columns [column, column + count),
// a multiple of a panel from W's float16 panels, then GELU if asked.
void panelBlock(const KernelSet& kernels, const Linear& l, const float* x, int rows, int column, int count, float* y,
                Then then)
{
    // The panel offset column·l.in is the start of a panel only when `column` is a multiple of
    // panelRows, which every caller keeps. Accumulation is on only for add.
    kernels.panelProduct(l.panels + static_cast<std::size_t>(column) * l.in, l.in, count, x, rows, y + column,
                         static_cast<std::size_t>(l.out), then == Then::add);
    for (int r = 0; r < rows; ++r) {
        float* out = y + static_cast<std::size_t>(r) * l.out + column;
        if (l.b)
            add(out, l.b + column, static_cast<std::size_t>(count));
        if (then == Then::gelu)
            kernels.gelu(out, static_cast<std::size_t>(count));
    }
}

// Splitting a product into blocks of rows packs all of W again for each block;
// splitting it into blocks of output columns packs all of x again. Many rows split
// the side whose repeats cost less; a few rows always split the columns.
bool splitRows(const Linear& l, int rows, const ThreadPool& pool) { return rows >= 32 * pool.size() && l.out <= rows; }

// Two blocks per thread: enough to even out a late thread, and no more repacking.
std::size_t blockGrain(int total, const ThreadPool& pool, std::size_t least)
{
    // Aims for two blocks per thread, but never below `least`. With 4 threads and least 64, 1000
    // columns give blocks of ceil(1000/8) = 125, while 300 columns give 64.
    const auto blocks = static_cast<std::size_t>(2 * pool.size());
    return std::max<std::size_t>(least, (static_cast<std::size_t>(total) + blocks - 1) / blocks);
}

void productColumns(const KernelSet& set, const Linear& l, const float* x, int rows, float* y, Then then, ThreadPool& pool)
{
    const std::size_t in = static_cast<std::size_t>(l.in);
    // Each range of output columns uses W's rows from begin·in on, the rows that produce those
    // columns.
    pool.parallelRanges(static_cast<std::size_t>(l.out), blockGrain(l.out, pool, 64), [&](std::size_t begin, std::size_t end) {
        productBlock(set, l, l.w + begin * in, x, 0, rows, static_cast<int>(begin), static_cast<int>(end - begin), y, then);
    });
}

// Each block of rows goes through every product, over all of each W, while that
// block of x is in cache.
void productRows(const KernelSet& set, const Product* first, const Product* last, const float* x, int rows, ThreadPool& pool)
{
    pool.parallelRanges(static_cast<std::size_t>(rows), blockGrain(rows, pool, 16), [&](std::size_t begin, std::size_t end) {
        for (const Product* p = first; p != last; ++p)
            productBlock(set, p->l, p->l.w, x, static_cast<int>(begin), static_cast<int>(end - begin), 0, p->l.out, p->y,
                         p->then);
    });
}

// Float16 panels, split by output columns: each thread streams its panels once
// for all of x.
void productPanels(const KernelSet& kernels, const Product& p, const float* x, int rows, ThreadPool& pool)
{
    // The grain is rounded up to a whole number of panels so each range starts on a panel
    // boundary. Only the last range may end inside a panel.
    const std::size_t grain = (blockGrain(p.l.out, pool, panelRows) + panelRows - 1) / panelRows * panelRows;
    pool.parallelRanges(static_cast<std::size_t>(p.l.out), grain, [&](std::size_t begin, std::size_t end) {
        panelBlock(kernels, p.l, x, rows, static_cast<int>(begin), static_cast<int>(end - begin), p.y, p.then);
    });
}

// One input row, each matrix streamed once; the rows of all of them spread over the
// pool in one pass, since a decoder step is otherwise dozens of short passes.
void productsOfOneRow(const KernelSet& kernels, std::initializer_list<Product> products, const float* x, ThreadPool& pool)
{
    // Each product's rows start at a multiple of a panel among all of them.
    constexpr std::size_t grain = panelRows;
    // Each product takes a span of the combined index rounded up to whole panels, so its first row
    // falls on a panel boundary in the combined index.
    const auto span = [](const Linear& l) { return (static_cast<std::size_t>(l.out) + grain - 1) / grain * grain; };
    std::size_t total = 0;
    for (const Product& p : products)
        total += span(p.l);
    pool.parallelRanges(total, grain, [&](std::size_t begin, std::size_t end) {
        std::size_t first = 0;  // of this product's rows among all of them
        for (const Product& p : products) {
            const Linear& l = p.l;
            // Clips the pool's range to this product's real rows, so the padding between l.out and
            // the span's end is skipped.
            const std::size_t from = std::max(begin, first), to = std::min(end, first + static_cast<std::size_t>(l.out));
            if (l.panels && from < to)
                panelBlock(kernels, l, x, 1, static_cast<int>(from - first), static_cast<int>(to - from), p.y, p.then);
            // Runs only for float32 weights. Stepping by grain keeps count at or below grain, so
            // the results fit in sum.
            for (std::size_t at = from; !l.panels && at < to; at += grain) {
                const std::size_t j = at - first, count = std::min(grain, to - at);
                float sum[grain];
                // For add, the dots and bias are gathered in sum and then added to y. Writing
                // straight into y would lose what it held.
                float* const out = p.then == Then::add ? sum : p.y + j;
                kernels.rowDots(l.w + j * static_cast<std::size_t>(l.in), count, l.in, x, out);
                if (l.b)
                    add(out, l.b + j, count);
                if (p.then == Then::gelu)
                    kernels.gelu(out, count);
                if (p.then == Then::add)
                    add(p.y + j, sum, count);
            }
            first += span(l);
        }
    });
}

}

void linear(const KernelSet& set, const Linear& l, const float* x, int rows, float* y, ThreadPool& pool)
{
    linear(set, {{l, y}}, x, rows, pool);
}

void linear(const KernelSet& set, std::initializer_list<Product> products, const float* x, int rows, ThreadPool& pool)
{
    // One row goes to productsOfOneRow whatever the weights' form.
    if (rows == 1) {
        productsOfOneRow(set, products, x, pool);
        return;
    }
    // The joint row split needs float32 weights for every product, since productRows reads p->l.w.
    if (std::all_of(products.begin(), products.end(), [&](const Product& p) { return p.l.w && splitRows(p.l, rows, pool); })) {
        productRows(set, products.begin(), products.end(), x, rows, pool);
        return;
    }
    for (const Product& p : products) {
        if (p.l.panels)
            productPanels(set, p, x, rows, pool);
        else if (splitRows(p.l, rows, pool))
            productRows(set, &p, &p + 1, x, rows, pool);
        else
            productColumns(set, p.l, x, rows, p.y, p.then, pool);
    }
}

void feedForward(const KernelSet& set, const Linear& fc1, const Linear& fc2, const float* x, int rows, float* wide,
                 float* y, ThreadPool& pool)
{
    // fc1 fills `wide` with GELU of its output, and fc2 then adds its result plus bias to what y
    // already holds.
    linear(set, {{fc1, wide, Then::gelu}}, x, rows, pool);
    linear(set, {{fc2, y, Then::add}}, wide, rows, pool);
}

namespace {

// Σ f(in[i]) in double, over four independent sums so the adds overlap.
template <class F>
double sumOf(const float* in, int width, F f)
{
    // The four partial sums are combined pairwise at the end. The remainder of fewer than four
    // values goes into the first sum.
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
    // A grain of one row: each row's norm is independent of the others.
    pool.parallelRanges(static_cast<std::size_t>(rows), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const float* in = x + r * width;
            float* out = y + r * width;
            const double mean = sumOf(in, width, [](float v) { return static_cast<double>(v); }) / width;
            // Two passes in double: the mean first, then the mean squared deviation from it. 1e-5
            // is added to the variance before the square root.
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

void softmax(const KernelSet& set, float* row, int count)
{
    const float peak = set.max(row, count);
    // Every value is -inf here, and subtracting a peak of -inf from -inf gives NaN, so the row is
    // zeroed instead.
    if (peak == -std::numeric_limits<float>::infinity()) {
        std::fill(row, row + count, 0.0f);
        return;
    }
    set.softmax(row, count, peak);
}

double logSumExp(const KernelSet& set, const float* values, int count)
{
    const float peak = set.max(values, count);
    // With every value -inf, the sum is skipped and -inf is returned directly.
    if (peak == -std::numeric_limits<float>::infinity())
        return peak;
    return peak + std::log(set.expSum(values, count, peak));
}


void selfAttention(const KernelSet& kernels, const float* q, const float* k, const float* v, int rows, int width, int heads, float* out,
                   ThreadPool& pool)
{
    const int headWidth = width / heads;
    // Rounds the head width up to 32: 64 stays 64, and 80 becomes 96.
    const int paddedWidth = (headWidth + 31) / 32 * 32;
    // Keys are stored in whole chunks. With 1500 rows, there are 47 chunks holding 1504 key slots,
    // and the last 4 slots stay zero.
    const int chunks = (rows + attentionKeyChunk - 1) / attentionKeyChunk;
    const std::size_t keysPerHead = static_cast<std::size_t>(chunks) * attentionKeyChunk * headWidth;
    const std::size_t valuesPerHead = static_cast<std::size_t>(rows) * paddedWidth;
    // The caller's; workers reach them through these pointers. Zero past each head's keys and width.
    thread_local std::vector<float> keyChunksBuffer, valuesBuffer;
    // Refilled with zeros on every call, so the padding past each head's keys and width is zero
    // even when the buffers held a larger window before.
    keyChunksBuffer.assign(heads * keysPerHead, 0.0f);
    valuesBuffer.assign(heads * valuesPerHead, 0.0f);
    float* const keyChunks = keyChunksBuffer.data();
    float* const values = valuesBuffer.data();
    pool.parallelFor(heads, [&](int h) {
        float* const headKeys = keyChunks + h * keysPerHead;
        float* const headValues = values + h * valuesPerHead;
        // Each head lays out its own keys: key j's value c goes to (j / chunk · headWidth + c) ·
        // chunk + j % chunk, and its values go to row j of paddedWidth.
        for (int j = 0; j < rows; ++j) {
            const std::size_t from = static_cast<std::size_t>(j) * width + static_cast<std::size_t>(h) * headWidth;
            float* const key = headKeys + static_cast<std::size_t>(j / attentionKeyChunk) * headWidth * attentionKeyChunk
                               + j % attentionKeyChunk;
            for (int c = 0; c < headWidth; ++c)
                key[c * attentionKeyChunk] = k[from + c];
            std::copy_n(v + from, headWidth, headValues + static_cast<std::size_t>(j) * paddedWidth);
        }
    });
    // Blocks of query rows whose scores fit the second-level cache; a chunk of keys
    // or values is read from memory once per block.
    constexpr int block = 48;
    // With 1500 rows there are 32 blocks of up to 48 rows, and the last block holds 1500 − 31·48 =
    // 12 rows.
    const int blocks = (rows + block - 1) / block;
    // 1/√headWidth; a head width of 64 gives 0.125.
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    pool.parallelFor(heads * blocks, [&](int task) {
        // A task number splits into a head and a block: with 32 blocks, task 70 is head 2, block
        // 6, whose first row is 288.
        const int h = task / blocks;
        const int first = task % blocks * block;
        const std::size_t at = static_cast<std::size_t>(first) * width + static_cast<std::size_t>(h) * headWidth;
        kernels.attend({q + at, keyChunks + h * keysPerHead, values + h * valuesPerHead, out + at,
                        std::min(block, rows - first), width, headWidth, paddedWidth, rows, scale});
    });
}

}

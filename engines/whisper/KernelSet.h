#pragma once

#include <cstddef>
#include <cstdint>

// The kernels that exist once per instruction set. Kernels.cpp picks one set at
// run time and builds every product and attention of the engine on it.
namespace whisper::kernels {

// Keys per chunk of HeadAttention::keyChunks.
constexpr int attentionKeyChunk = 32;

// One head's attention for a block of query rows: out[i] = Σ_j softmax_j(scale ·
// q[i]·k[j]) v[j] over every key, the softmax taken over the whole row.
struct HeadAttention {
    const float* queries;  // row i at queries + i * stride, `width` values
    const float* keyChunks;  // key j's value c at (j / chunk · width + c) · chunk + j % chunk; zero past `keys`
    const float* values;  // [keys][paddedWidth], zero past `width`
    float* out;  // row i at out + i * stride
    int rows;
    int stride;
    int width;
    int paddedWidth;  // a multiple of 32
    int keys;
    float scale;
};

struct KernelSet {
    const char* name;  // as MIRVEL_WHISPER_KERNELS spells it
    // out[j] = rows[j] · x over `count` contiguous rows of `width`.
    void (*rowDots)(const float* rows, std::size_t count, int width, const float* x, float* out);
    // y[r][c] (+)= Σ_i x[r][i] · W[c][i] for rows r < rows of x (`in` apart) and of y
    // (`yStride` apart), over the first `columns` rows c of W, in panels from `panels` on.
    void (*panelProduct)(const std::uint16_t* panels, int in, int columns, const float* x, int rows, float* y,
                         std::size_t yStride, bool accumulate);
    // out = Σ_j weights[j] · rows[j] over `count` contiguous rows of `width`.
    void (*weightedRows)(const float* rows, int count, int width, const float* weights, float* out);
    // row[i] = e^(row[i] - peak) / Σ e^(row[j] - peak)
    void (*softmax)(float* row, int count, float peak);
    double (*expSum)(const float* values, int count, float shift);
    float (*max)(const float* values, int count);
    void (*gelu)(float* values, std::size_t count);
    void (*toFloats)(const std::uint16_t* halves, float* floats, std::size_t count);
    void (*toHalves)(const float* floats, std::uint16_t* halves, std::size_t count);
    void (*attend)(const HeadAttention& block);
};

// Each defined in its own file, compiled for its instruction set.
extern const KernelSet portableKernels;
extern const KernelSet avx2Kernels;
extern const KernelSet avx512Kernels;

}

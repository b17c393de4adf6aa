#pragma once

#include "engines/common/Float16.h"
#include "engines/whisper/KernelSet.h"
#include "engines/whisper/ModelConfig.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

namespace whisper {

class WeightsFile;

// Rows of W per panel of a float16 matrix: a product streams W panel by panel, each
// holding its rows interleaved value by value, so every load fills a vector of sums.
constexpr int panelRows = 16;

// y = W x + b with W [out, in], either in float32, row-major (`w`), or, where the
// values are float16 ones anyway, in float16 panels (`panels`: row j's value i at
// (j / panelRows · in + i) · panelRows + j % panelRows, zero past the last row);
// the other is null.
struct Linear {
    int out = 0;
    int in = 0;
    const float* w = nullptr;
    const std::uint16_t* panels = nullptr;
    const float* b = nullptr;
};

// A row-major float16 matrix [out, in] in panels, as Linear::panels holds them.
std::vector<std::uint16_t> panelsOf(const std::uint16_t* rows, int out, int in);

struct Norm {
    const float* w = nullptr;
    const float* b = nullptr;
};

struct Attention {
    Linear q, k, v, o;  // k has no bias
};

struct EncoderLayer {
    Norm attnNorm;
    Attention attn;
    Norm mlpNorm;
    Linear fc1, fc2;
};

struct DecoderLayer {
    Norm attnNorm;
    Attention attn;
    Norm crossNorm;
    Attention cross;
    Norm mlpNorm;
    Linear fc1, fc2;
};

// Every tensor of a model by the hub's names. Weight matrices stay float16 where
// that is exact (a float16 file's are used in place); everything else is float32,
// memory-mapped from a float32 file or converted once at load. Immutable after
// load; throws whisper::Error for a missing tensor or a wrong shape.
struct Weights {
    ModelConfig config;
    Linear conv1;  // in = melBins * 3: a kernel row is [channel][tap]
    Linear conv2;
    const float* encoderPositions = nullptr;  // [audioContext, width]
    std::vector<EncoderLayer> encoder;
    Norm encoderNorm;
    const float* tokenEmbedding = nullptr;  // [vocabulary, width], or null when shared with
                                            // the logits' float16 panels
    const float* decoderPositions = nullptr;  // [textContext, width]
    std::vector<DecoderLayer> decoder;
    Norm decoderNorm;
    Linear logits;  // tied to the token embedding unless proj_out.weight is stored

    // `kernels` widens float16 tensors that are kept as float32.
    static std::unique_ptr<Weights> load(const std::filesystem::path& folder, const kernels::KernelSet& kernels);
    ~Weights();

private:
    std::unique_ptr<WeightsFile> m_file;
    std::deque<std::vector<float>> m_floats;
    std::deque<std::vector<std::uint16_t>> m_halves;
    friend class WeightsLoader;
};

// Float16 weights are widened and narrowed with the conversions every engine shares.
using engines::floatToHalf;
using engines::halfToFloat;

}

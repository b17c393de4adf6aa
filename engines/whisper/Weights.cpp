/*
 * Loads every tensor of a model folder into a Weights object, reading the config and opening the
 * safetensors file first, because the loader keeps references to both. WeightsLoader looks each
 * tensor up by name and exact shape. It hands back either a pointer into the mapped file or a copy
 * stored in the Weights' deques, and it releases the file pages of each copied tensor. Matrices
 * the decoder applies one row at a time go into float16 panels when float16 holds them exactly.
 * Encoder matrices, the cross-attention keys and values, norms, biases and position tables stay
 * float32.
 */
#include "engines/whisper/Weights.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/WeightsFile.h"
#include "engines/whisper/Whisper.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace whisper {

// Writes row j's value i at (j / panelRows · in + i) · panelRows + j % panelRows, so each group of
// panelRows rows becomes one panel. With out = 20 and in = 3, the buffer holds 2 · 16 · 3 = 96
// values, and row 17 starts at 49 with a stride of 16. The rows from 20 to 31 keep the zeros that
// the vector starts with.
std::vector<std::uint16_t> panelsOf(const std::uint16_t* rows, int out, int in)
{
    const std::size_t width = static_cast<std::size_t>(in);
    std::vector<std::uint16_t> panels((static_cast<std::size_t>(out) + panelRows - 1) / panelRows * panelRows * width);
    for (std::size_t j = 0; j < static_cast<std::size_t>(out); ++j) {
        std::uint16_t* to = panels.data() + (j / panelRows * width) * panelRows + j % panelRows;
        for (std::size_t i = 0; i < width; ++i)
            to[i * panelRows] = rows[j * width + i];
    }
    return panels;
}

class WeightsLoader {
public:
    enum class Use { manyRows, oneRow };

    WeightsLoader(Weights& weights, const WeightsFile& file, const kernels::KernelSet& kernels)
        : m_weights(weights), m_file(file), m_kernels(kernels)
    {
    }

    // Uses a float32 tensor in place when its address suits float. Otherwise it widens the tensor
    // or copies it into a new vector in m_floats. Because that is a deque, appending never moves
    // the vectors stored earlier, so every pointer handed out stays valid.
    const float* tensor(const std::string& name, std::vector<std::int64_t> shape)
    {
        // Throws whisper::Error when the name is missing or the shape differs.
        const auto& t = m_file.get(name, shape);
        const std::size_t count = t.elements();
        if (t.dtype == engines::DType::f32 && reinterpret_cast<std::uintptr_t>(t.data) % alignof(float) == 0)
            return reinterpret_cast<const float*>(t.data);
        auto& out = m_weights.m_floats.emplace_back(count);
        if (t.dtype == engines::DType::f32) {
            std::memcpy(out.data(), t.data, count * sizeof(float));
        } else if (t.dtype == engines::DType::f16 && reinterpret_cast<std::uintptr_t>(t.data) % 2 == 0) {
            kernels::toFloats(m_kernels, reinterpret_cast<const std::uint16_t*>(t.data), out.data(), count);
        } else {
            // Reads unaligned float16 and all bfloat16 two bytes at a time through memcpy, so the
            // loop never dereferences a misaligned pointer.
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t raw;
                std::memcpy(&raw, t.data + 2 * i, 2);
                out[i] = t.dtype == engines::DType::f16 ? halfToFloat(raw) : engines::bf16ToFloat(raw);
            }
        }
        // Releases the tensor only after it has been copied, since the returned pointer no longer
        // points into the file.
        m_file.release(t);
        return out.data();
    }

    // A weight matrix of the decoder in float16 panels when that loses nothing, so it
    // takes half the memory and one-token steps stream half the bytes in the order
    // the kernel reads them; otherwise, and always for the encoder, whose products go
    // to the BLAS many rows at a time, in float32, widened here once.
    void matrix(Linear& l, const std::string& name, const std::vector<std::int64_t>& shape, Use use)
    {
        if (use == Use::manyRows) {
            l.w = tensor(name, shape);
            return;
        }
        const auto& t = m_file.get(name, shape);
        const std::size_t count = t.elements();
        const auto address = reinterpret_cast<std::uintptr_t>(t.data);
        const int out = static_cast<int>(shape[0]);
        // For the two-dimensional shapes that reach this method with oneRow, this is shape[1].
        const int in = static_cast<int>(count / shape[0]);
        // A float16 file's matrix is exact in float16 by definition, so it is packed straight into
        // panels.
        if (t.dtype == engines::DType::f16 && address % 2 == 0) {
            l.panels = m_weights.m_halves.emplace_back(panelsOf(reinterpret_cast<const std::uint16_t*>(t.data), out, in)).data();
            m_file.release(t);
            return;
        }
        if (t.dtype == engines::DType::f32 && address % alignof(float) == 0) {
            const auto* w = reinterpret_cast<const float*>(t.data);
            std::vector<std::uint16_t> half(count);
            std::size_t i = 0;
            for (; i < count; ++i) {
                half[i] = floatToHalf(w[i]);
                // Compares the bits after a round trip, so a sign of zero or a NaN payload that
                // float16 would change also counts as a loss. For example, 0.1f does not survive,
                // and the whole matrix then stays float32.
                if (std::bit_cast<std::uint32_t>(halfToFloat(half[i])) != std::bit_cast<std::uint32_t>(w[i]))
                    break;
            }
            if (i == count) {
                l.panels = m_weights.m_halves.emplace_back(panelsOf(half.data(), out, in)).data();
                m_file.release(t);
                return;
            }
        }
        // Reached for unaligned data, for bfloat16, or when some value is not exact in float16.
        // tensor() may then still map a float32 matrix in place.
        l.w = tensor(name, shape);
    }

    Linear linear(const std::string& prefix, int out, int in, Use use, bool bias = true)
    {
        // The fields are listed as out, in, w, panels, b. The weight fills either w or panels, and
        // b stays null without a bias.
        Linear l{out, in, nullptr, nullptr, nullptr};
        matrix(l, prefix + ".weight", {out, in}, use);
        if (bias)
            l.b = tensor(prefix + ".bias", {out});
        return l;
    }

    Linear conv(const std::string& prefix, int out, int in)
    {
        // A three-tap convolution is a matrix whose rows hold in · 3 values, channel by channel
        // with the taps innermost. It is always float32 because it is loaded with manyRows.
        Linear l{out, in * 3, nullptr, nullptr, tensor(prefix + ".bias", {out})};
        matrix(l, prefix + ".weight", {out, in, 3}, Use::manyRows);
        return l;
    }

    Norm norm(const std::string& prefix, int width)
    {
        return {tensor(prefix + ".weight", {width}), tensor(prefix + ".bias", {width})};
    }

    Attention attention(const std::string& prefix, int width, Use use)
    {
        // Only k_proj is loaded without a bias.
        return {linear(prefix + ".q_proj", width, width, use), linear(prefix + ".k_proj", width, width, use, false),
                linear(prefix + ".v_proj", width, width, use), linear(prefix + ".out_proj", width, width, use)};
    }

private:
    Weights& m_weights;
    const WeightsFile& m_file;
    const kernels::KernelSet& m_kernels;
};

Weights::~Weights() = default;

std::unique_ptr<Weights> Weights::load(const std::filesystem::path& folder, const kernels::KernelSet& kernels)
{
    auto weights = std::make_unique<Weights>();
    Weights& m = *weights;
    m.config = ModelConfig::read(folder / "config.json");
    // Must be set before the loader is built, because the loader holds a reference to *m.m_file.
    m.m_file = std::make_unique<WeightsFile>(folder / "model.safetensors");
    WeightsLoader load(m, *m.m_file, kernels);
    constexpr auto manyRows = WeightsLoader::Use::manyRows, oneRow = WeightsLoader::Use::oneRow;
    const ModelConfig& c = m.config;
    const int d = c.width;

    const std::string enc = "model.encoder.";
    m.conv1 = load.conv(enc + "conv1", d, c.melBins);
    m.conv2 = load.conv(enc + "conv2", d, d);
    m.encoderPositions = load.tensor(enc + "embed_positions.weight", {c.audioContext, d});
    for (int i = 0; i < c.encoderLayers; ++i) {
        const std::string p = enc + "layers." + std::to_string(i) + ".";
        m.encoder.push_back({load.norm(p + "self_attn_layer_norm", d), load.attention(p + "self_attn", d, manyRows),
                             load.norm(p + "final_layer_norm", d), load.linear(p + "fc1", c.encoderFfn, d, manyRows),
                             load.linear(p + "fc2", d, c.encoderFfn, manyRows)});
    }
    m.encoderNorm = load.norm(enc + "layer_norm", d);

    const std::string dec = "model.decoder.";
    m.decoderPositions = load.tensor(dec + "embed_positions.weight", {c.textContext, d});
    for (int i = 0; i < c.decoderLayers; ++i) {
        const std::string p = dec + "layers." + std::to_string(i) + ".";
        // The cross-attention keys and values meet a whole window's rows, once per window.
        const std::string cross = p + "encoder_attn";
        // Self-attention, the cross queries and the output projection see one token per step, so
        // they use oneRow. Cross keys and values are built from a whole window of encoder rows, so
        // they use manyRows and stay float32.
        DecoderLayer layer{load.norm(p + "self_attn_layer_norm", d), load.attention(p + "self_attn", d, oneRow),
                           load.norm(p + "encoder_attn_layer_norm", d),
                           {load.linear(cross + ".q_proj", d, d, oneRow), load.linear(cross + ".k_proj", d, d, manyRows, false),
                            load.linear(cross + ".v_proj", d, d, manyRows), load.linear(cross + ".out_proj", d, d, oneRow)},
                           load.norm(p + "final_layer_norm", d), load.linear(p + "fc1", c.decoderFfn, d, oneRow),
                           load.linear(p + "fc2", d, c.decoderFfn, oneRow)};
        m.decoder.push_back(layer);
    }
    m.decoderNorm = load.norm(dec + "layer_norm", d);
    // When proj_out.weight is stored, the logits and the token embedding are separate tensors.
    if (m.m_file->find("proj_out.weight")) {
        m.logits = load.linear("proj_out", c.vocabulary, d, oneRow, false);
        m.tokenEmbedding = load.tensor(dec + "embed_tokens.weight", {c.vocabulary, d});
    } else {
        m.logits = load.linear(dec + "embed_tokens", c.vocabulary, d, oneRow, false);  // tied
        // This takes logits.w, which stays null when matrix() chose float16 panels for the tied
        // matrix.
        m.tokenEmbedding = m.logits.w;
    }
    return weights;
}

}

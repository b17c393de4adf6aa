#include "engines/whisper/Weights.h"

#include "engines/whisper/WeightsFile.h"
#include "engines/whisper/Whisper.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace whisper {

class WeightsLoader {
public:
    WeightsLoader(Weights& weights, const WeightsFile& file) : m_weights(weights), m_file(file) {}

    const float* tensor(const std::string& name, std::vector<std::int64_t> shape)
    {
        const auto& t = m_file.get(name, shape);
        const std::size_t count = t.elements();
        if (t.dtype == engines::DType::f32 && reinterpret_cast<std::uintptr_t>(t.data) % alignof(float) == 0)
            return reinterpret_cast<const float*>(t.data);
        auto& out = m_weights.m_floats.emplace_back(count);
        if (t.dtype == engines::DType::f32) {
            std::memcpy(out.data(), t.data, count * sizeof(float));
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t raw;
                std::memcpy(&raw, t.data + 2 * i, 2);
                out[i] = t.dtype == engines::DType::f16 ? halfToFloat(raw) : engines::bf16ToFloat(raw);
            }
        }
        m_file.release(t);
        return out.data();
    }

    // A weight matrix in float16 when that loses nothing (a float16 file's data is used
    // in place), so it takes half the memory and one-token steps stream half the bytes;
    // otherwise in float32.
    void matrix(Linear& l, const std::string& name, const std::vector<std::int64_t>& shape)
    {
        const auto& t = m_file.get(name, shape);
        const std::size_t count = t.elements();
        const auto address = reinterpret_cast<std::uintptr_t>(t.data);
        if (t.dtype == engines::DType::f16 && address % 2 == 0) {
            l.half = reinterpret_cast<const std::uint16_t*>(t.data);
            return;
        }
        if (t.dtype == engines::DType::f32 && address % alignof(float) == 0) {
            const auto* w = reinterpret_cast<const float*>(t.data);
            auto& half = m_weights.m_halves.emplace_back(count);
            std::size_t i = 0;
            for (; i < count; ++i) {
                half[i] = floatToHalf(w[i]);
                if (std::bit_cast<std::uint32_t>(halfToFloat(half[i])) != std::bit_cast<std::uint32_t>(w[i]))
                    break;
            }
            if (i == count) {
                l.half = half.data();
                m_file.release(t);
                return;
            }
            m_weights.m_halves.pop_back();
        }
        l.w = tensor(name, shape);
    }

    Linear linear(const std::string& prefix, int out, int in, bool bias = true)
    {
        Linear l{out, in, nullptr, nullptr, nullptr};
        matrix(l, prefix + ".weight", {out, in});
        if (bias)
            l.b = tensor(prefix + ".bias", {out});
        return l;
    }

    Linear conv(const std::string& prefix, int out, int in)
    {
        Linear l{out, in * 3, nullptr, nullptr, tensor(prefix + ".bias", {out})};
        matrix(l, prefix + ".weight", {out, in, 3});
        return l;
    }

    Norm norm(const std::string& prefix, int width)
    {
        return {tensor(prefix + ".weight", {width}), tensor(prefix + ".bias", {width})};
    }

    Attention attention(const std::string& prefix, int width)
    {
        return {linear(prefix + ".q_proj", width, width), linear(prefix + ".k_proj", width, width, false),
                        linear(prefix + ".v_proj", width, width), linear(prefix + ".out_proj", width, width)};
    }

private:
    Weights& m_weights;
    const WeightsFile& m_file;
};

Weights::~Weights() = default;

std::unique_ptr<Weights> Weights::load(const std::filesystem::path& folder)
{
    auto weights = std::make_unique<Weights>();
    Weights& m = *weights;
    m.config = ModelConfig::read(folder / "config.json");
    m.m_file = std::make_unique<WeightsFile>(folder / "model.safetensors");
    WeightsLoader load(m, *m.m_file);
    const ModelConfig& c = m.config;
    const int d = c.width;

    const std::string enc = "model.encoder.";
    m.conv1 = load.conv(enc + "conv1", d, c.melBins);
    m.conv2 = load.conv(enc + "conv2", d, d);
    m.encoderPositions = load.tensor(enc + "embed_positions.weight", {c.audioContext, d});
    for (int i = 0; i < c.encoderLayers; ++i) {
        const std::string p = enc + "layers." + std::to_string(i) + ".";
        m.encoder.push_back({load.norm(p + "self_attn_layer_norm", d), load.attention(p + "self_attn", d),
                                                  load.norm(p + "final_layer_norm", d), load.linear(p + "fc1", c.encoderFfn, d),
                                                  load.linear(p + "fc2", d, c.encoderFfn)});
    }
    m.encoderNorm = load.norm(enc + "layer_norm", d);

    const std::string dec = "model.decoder.";
    m.decoderPositions = load.tensor(dec + "embed_positions.weight", {c.textContext, d});
    for (int i = 0; i < c.decoderLayers; ++i) {
        const std::string p = dec + "layers." + std::to_string(i) + ".";
        DecoderLayer layer{load.norm(p + "self_attn_layer_norm", d), load.attention(p + "self_attn", d),
                                              load.norm(p + "encoder_attn_layer_norm", d), load.attention(p + "encoder_attn", d),
                                              load.norm(p + "final_layer_norm", d), load.linear(p + "fc1", c.decoderFfn, d),
                                              load.linear(p + "fc2", d, c.decoderFfn)};
        m.decoder.push_back(layer);
    }
    m.decoderNorm = load.norm(dec + "layer_norm", d);
    if (m.m_file->find("proj_out.weight")) {
        m.logits = load.linear("proj_out", c.vocabulary, d, false);
        m.tokenEmbedding = load.tensor(dec + "embed_tokens.weight", {c.vocabulary, d});
    } else {
        m.logits = load.linear(dec + "embed_tokens", c.vocabulary, d, false);  // tied
        m.tokenEmbedding = m.logits.w;
        m.tokenEmbeddingHalf = m.logits.half;
    }
    return weights;
}

}

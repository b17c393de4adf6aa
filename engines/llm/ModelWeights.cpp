/*
 * Opens a model folder's safetensors files and collects the quantized matrices and norm vectors
 * that the config says each part of the model has. weightFiles chooses the files to open, and
 * TensorTable indexes their tensors by name across all files, checking shape and dtype on each
 * fetch. loadWeights then walks the embedding, output projection, final norm and each layer in
 * turn. The matrices point into the open files, so they are usable only while ModelWeights::files
 * holds them.
 */
#include "engines/llm/ModelWeights.h"

#include "engines/common/Float16.h"
#include "engines/llm/LlmError.h"
#include "engines/llm/WeightsFile.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace llm {
namespace {
LlmError damaged(const std::string& why)
{
    return LlmError("The model's weights do not match its config.json: " + why + ".");
}

// Without an index the folder must hold model.safetensors alone. With an index, only the file
// names in weight_map matter: the set drops repeats, since many tensors share a file, and yields
// the names in sorted order.
std::vector<std::filesystem::path> weightFiles(const std::filesystem::path& folder)
{
    const std::filesystem::path index = folder / "model.safetensors.index.json";
    if (!std::filesystem::exists(index)) {
        if (!std::filesystem::exists(folder / "model.safetensors"))
            throw LlmError("The model folder has no model.safetensors.");
        return {folder / "model.safetensors"};
    }
    simdjson::padded_string text;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::object map;
    if (simdjson::padded_string::load(index.string()).get(text) || parser.parse(text).get(root)
        || root["weight_map"].get(map))
        throw LlmError("The model's model.safetensors.index.json is not readable.");
    std::set<std::string> names;
    for (auto [tensor, file] : map) {
        std::string_view name;
        // Rejects a non-string value, an empty name, a name with a slash and the name .., so each
        // path names an entry directly in the folder.
        if (file.get(name) || name.empty() || name.find('/') != std::string_view::npos || name == "..")
            throw LlmError("The model's model.safetensors.index.json names an invalid file.");
        names.emplace(name);
    }
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names)
        files.push_back(folder / name);
    return files;
}

class TensorTable {
public:
    // Holds pointers into each file's tensor map, which are valid while the file objects live. If
    // two files name the same tensor, emplace keeps the one from the file that comes earlier in
    // sorted order.
    explicit TensorTable(const std::vector<std::unique_ptr<engines::SafetensorsFile>>& files)
    {
        for (const auto& file : files) {
            for (const auto& [name, view] : file->tensors())
                m_views.emplace(name, &view);
        }
    }

    bool has(const std::string& name) const { return m_views.count(name) != 0; }

    const engines::Tensor& get(const std::string& name, std::vector<std::int64_t> shape) const
    {
        auto found = m_views.find(name);
        if (found == m_views.end())
            throw damaged("tensor " + name + " is missing");
        // The shape must match exactly, dimension by dimension and in order.
        if (found->second->shape != shape)
            throw damaged("tensor " + name + " has an unexpected shape");
        return *found->second;
    }

    // rows is the output size and cols the input size. Eight 4-bit values fill one u32, and each
    // group of 64 inputs has one scale and one bias. So a 1024 x 2048 matrix needs a weight of
    // 1024 x 256 and scales and biases of 1024 x 32.
    QuantizedMatrix matrix(const std::string& prefix, int rows, int cols) const
    {
        // cols must be a whole number of 64-wide groups, with no more groups than maxKernelGroups.
        if (cols % 64 != 0 || cols / 64 > maxKernelGroups)
            throw damaged(prefix + " has an unsupported width");
        const engines::Tensor& packed = get(prefix + ".weight", {rows, cols / 8});
        const engines::Tensor& scales = get(prefix + ".scales", {rows, cols / 64});
        const engines::Tensor& biases = get(prefix + ".biases", {rows, cols / 64});
        if (packed.dtype != engines::DType::u32)
            throw damaged(prefix + " is not 4-bit packed (its weight is " + std::string(engines::dtypeName(packed.dtype)) + ")");
        for (const engines::Tensor* part : {&scales, &biases}) {
            if (part->dtype != engines::DType::bf16)
                throw damaged(prefix + " keeps its scales and biases as " + std::string(engines::dtypeName(part->dtype)) + " (only BF16 is supported)");
        }
        return {packed.data, scales.data, biases.data, rows, cols};
    }

    // Converts each element to float at its byte offset: 2 bytes for BF16 and F16, 4 for F32. Any
    // other dtype throws on the first element.
    std::vector<float> vector(const std::string& name, int size) const
    {
        const engines::Tensor& view = get(name, {size});
        std::vector<float> values(std::size_t(size), 0.0f);
        for (int i = 0; i < size; ++i) {
            switch (view.dtype) {
            case engines::DType::bf16: values[i] = engines::bf16ToFloat(engines::loadU16(view.data + i * 2)); break;
            case engines::DType::f16: values[i] = engines::halfToFloat(engines::loadU16(view.data + i * 2)); break;
            case engines::DType::f32: std::memcpy(&values[i], view.data + i * 4, 4); break;
            default: throw damaged("tensor " + name + " has the unsupported type " + std::string(engines::dtypeName(view.dtype)));
            }
        }
        return values;
    }

private:
    std::map<std::string, const engines::Tensor*> m_views;
};
} // namespace

ModelWeights loadWeights(const std::filesystem::path& folder, const ModelConfig& config, std::stop_token stop)
{
    ModelWeights weights;
    for (const std::filesystem::path& file : weightFiles(folder))
        weights.files.push_back(openWeightsFile(file, stop));
    // The table is built only after every file is open. Its pointers stay valid because the vector
    // holds unique_ptrs, whose objects do not move when the vector grows or when weights is
    // returned.
    const TensorTable table(weights.files);

    const int hidden = config.hiddenSize;
    const int qWidth = config.heads * config.headDim;
    const int kvWidth = config.kvHeads * config.headDim;
    // The embedding is read as a vocabSize x hidden quantized matrix, so hidden must also be a
    // multiple of 64.
    weights.embedding = table.matrix("model.embed_tokens", config.vocabSize, hidden);
    // Tied models copy the embedding's QuantizedMatrix, which points at the same file data, and no
    // lm_head tensor is looked up.
    if (config.tiedEmbeddings)
        weights.outputProjection = weights.embedding;
    else
        weights.outputProjection = table.matrix("lm_head", config.vocabSize, hidden);
    weights.finalNorm = table.vector("model.norm.weight", hidden);
    // Reads layers 0 through layers - 1. For example, with hidden 2048, 16 heads and 8 key-value
    // heads of size 128, q_proj is 2048 x 2048, k_proj and v_proj are 1024 x 2048, and o_proj is
    // 2048 x 2048.
    for (int i = 0; i < config.layers; ++i) {
        const std::string p = "model.layers." + std::to_string(i) + ".";
        LayerWeights layer;
        layer.inputNorm = table.vector(p + "input_layernorm.weight", hidden);
        layer.postAttentionNorm = table.vector(p + "post_attention_layernorm.weight", hidden);
        layer.queryNorm = table.vector(p + "self_attn.q_norm.weight", config.headDim);
        layer.keyNorm = table.vector(p + "self_attn.k_norm.weight", config.headDim);
        layer.query = table.matrix(p + "self_attn.q_proj", qWidth, hidden);
        layer.key = table.matrix(p + "self_attn.k_proj", kvWidth, hidden);
        layer.value = table.matrix(p + "self_attn.v_proj", kvWidth, hidden);
        layer.output = table.matrix(p + "self_attn.o_proj", hidden, qWidth);
        layer.gate = table.matrix(p + "mlp.gate_proj", config.intermediateSize, hidden);
        layer.up = table.matrix(p + "mlp.up_proj", config.intermediateSize, hidden);
        layer.down = table.matrix(p + "mlp.down_proj", hidden, config.intermediateSize);
        weights.layers.push_back(std::move(layer));
    }
    return weights;
}

} // namespace llm

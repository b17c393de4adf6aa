/*
 * Reads a model folder's config.json into a ModelConfig and rejects anything but a Qwen3
 * architecture with 4-bit, group-64 affine quantization. readConfig parses the file once, reads
 * the sizes through positiveInt and positiveNumber, checks how they relate to each other, then
 * checks the quantization block through checkQuantization. Every rejection is an LlmError built by
 * invalid, so each message has the same prefix and ends with the reason.
 */
#include "engines/llm/ModelConfig.h"

#include "engines/llm/LlmError.h"

#include <simdjson.h>

#include <string>

namespace llm {
namespace {
LlmError invalid(const std::string& why)
{
    return LlmError("The model's config.json is not usable: " + why + ".");
}

// 2^24, which is 16777216: the ceiling for every size that positiveInt reads and for heads times
// headDim.
constexpr std::int64_t maxSize = 1 << 24;

// A missing or null key takes the fallback only when the fallback is above zero, and the default
// of 0 makes the key required. A missing head_dim falls back to hidden_size / heads, for example
// 4096 / 32 = 128. If heads exceeds hidden_size, that quotient is 0 and a missing head_dim throws.
int positiveInt(simdjson::dom::object& root, const char* key, int fallback = 0)
{
    simdjson::dom::element value;
    if (root[key].get(value) != simdjson::SUCCESS || value.is_null()) {
        if (fallback > 0)
            return fallback;
        throw invalid(std::string("\"") + key + "\" is missing");
    }
    std::int64_t number = 0;
    // The value is accepted only if simdjson reads it as a 64-bit integer in 1..2^24. An explicit
    // 0 throws instead of falling back.
    if (value.get(number) || number <= 0 || number > maxSize)
        throw invalid(std::string("\"") + key + "\" is not a positive whole number");
    return int(number);
}

// Unlike positiveInt, a missing or null key always yields the fallback. The test !(number > 0)
// rejects zero and negative values.
double positiveNumber(simdjson::dom::object& root, const char* key, double fallback)
{
    simdjson::dom::element value;
    if (root[key].get(value) != simdjson::SUCCESS || value.is_null())
        return fallback;
    double number = 0;
    if (value.get(number) || !(number > 0))
        throw invalid(std::string("\"") + key + "\" is not a positive number");
    return number;
}

// Every quantized layer must use the one format the kernels read; mixed recipes
// list per-layer blocks next to the global one.
void checkQuantization(simdjson::dom::object& quantization, ModelConfig& config)
{
    // Members that are not objects, such as bits, group_size and mode, are skipped. Every object
    // member must carry bits and group_size equal to the global values already stored in config.
    for (auto [key, value] : quantization) {
        simdjson::dom::object layer;
        if (value.get(layer) != simdjson::SUCCESS)
            continue;
        std::int64_t bits = 0, group = 0;
        if (layer["bits"].get(bits) || layer["group_size"].get(group) || bits != config.bits || group != config.groupSize)
            throw invalid("layer " + std::string(key) + " is quantized differently from the rest");
    }
    std::string_view mode = "affine";
    // An absent mode keeps the default affine. A mode that is present must be a string equal to
    // affine.
    if (quantization["mode"].error() == simdjson::SUCCESS && quantization["mode"].get(mode))
        throw invalid("the quantization mode is not a text");
    if (mode != "affine")
        throw invalid("the quantization mode " + std::string(mode) + " is not supported");
}
} // namespace

ModelConfig readConfig(const std::filesystem::path& configFile)
{
    simdjson::padded_string text;
    if (simdjson::padded_string::load(configFile.string()).get(text))
        throw LlmError("The model folder has no readable config.json.");
    simdjson::dom::parser parser;
    simdjson::dom::object root;
    if (parser.parse(text).get(root))
        throw invalid("it is not valid JSON");

    std::string_view type;
    if (root["model_type"].get(type) || type != "qwen3")
        throw invalid("it does not describe a Qwen3 model");

    ModelConfig config;
    config.hiddenSize = positiveInt(root, "hidden_size");
    config.intermediateSize = positiveInt(root, "intermediate_size");
    config.layers = positiveInt(root, "num_hidden_layers");
    config.heads = positiveInt(root, "num_attention_heads");
    config.kvHeads = positiveInt(root, "num_key_value_heads", config.heads);
    config.headDim = positiveInt(root, "head_dim", config.hiddenSize / config.heads);
    config.vocabSize = positiveInt(root, "vocab_size");
    config.maxPositions = positiveInt(root, "max_position_embeddings", 40960);
    config.ropeTheta = positiveNumber(root, "rope_theta", 1'000'000.0);
    config.rmsNormEps = float(positiveNumber(root, "rms_norm_eps", 1e-6));
    bool tied = true;
    if (root["tie_word_embeddings"].error() == simdjson::SUCCESS && root["tie_word_embeddings"].get(tied))
        throw invalid("\"tie_word_embeddings\" is not true or false");
    config.tiedEmbeddings = tied;

    // For example, 32 heads over 8 key-value heads passes and 32 over 6 throws. kvHeads is at
    // least 1 here, so the modulo is defined.
    if (config.heads % config.kvHeads != 0)
        throw invalid("the attention heads do not divide into the key-value heads");
    if (config.headDim % 2 != 0)
        throw invalid("the head size is odd");
    // The engine multiplies these sizes in int and size_t; each is bounded alone,
    // so the products are checked here, before any of them is formed in narrower types.
    if (std::int64_t(config.heads) * config.headDim > maxSize)
        throw invalid("the attention heads times the head size is too large");
    constexpr std::int64_t maxCacheValues = std::int64_t(1) << 40;
    const std::int64_t kvWidth = std::int64_t(config.kvHeads) * config.headDim;
    // Since kvHeads divides heads, kvWidth is at most heads * headDim, which is at most 2^24, so
    // kvWidth * layers stays below 2^48. For 8 key-value heads of 128, 36 layers and 40960
    // positions, 36864 is compared against about 26.8 million.
    if (kvWidth * config.layers > maxCacheValues / config.maxPositions)
        throw invalid("the key-value cache it asks for is too large");

    simdjson::dom::element scaling;
    // An absent or null rope_scaling means no scaling. Any other value, even an empty object, is
    // refused.
    if (root["rope_scaling"].get(scaling) == simdjson::SUCCESS && !scaling.is_null())
        throw invalid("scaled rotary positions are not supported");

    simdjson::dom::object quantization;
    if (root["quantization"].get(quantization))
        throw invalid("the model is not quantized (no \"quantization\" block)");
    config.bits = positiveInt(quantization, "bits");
    config.groupSize = positiveInt(quantization, "group_size");
    if (config.bits != 4 || config.groupSize != 64)
        throw invalid("only 4-bit weights in groups of 64 are supported");
    // This runs after bits and groupSize are set, because it compares the per-layer blocks with
    // them.
    checkQuantization(quantization, config);

    simdjson::dom::element eos;
    // An integer gives one end token and an array gives its integer entries, skipping the rest.
    // Any other value, or an absent key, leaves the list empty.
    if (root["eos_token_id"].get(eos) == simdjson::SUCCESS) {
        std::int64_t id = 0;
        simdjson::dom::array ids;
        if (eos.get(id) == simdjson::SUCCESS) {
            config.eosTokenIds.push_back(int(id));
        } else if (eos.get(ids) == simdjson::SUCCESS) {
            for (auto each : ids) {
                if (each.get(id) == simdjson::SUCCESS)
                    config.eosTokenIds.push_back(int(id));
            }
        }
    }
    return config;
}

} // namespace llm

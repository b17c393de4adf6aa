/*
 * Reads a model folder's config.json with simdjson into a ModelConfig. Each required integer is
 * checked against an inclusive range, and both head counts are checked against the width. An
 * unreadable file, a non-object root, or a missing, non-integer or out-of-range value throws
 * whisper::Error naming the file.
 */
#include "engines/whisper/ModelConfig.h"

#include "engines/whisper/Whisper.h"

#include <simdjson.h>

#include <string>

namespace whisper {

ModelConfig ModelConfig::read(const std::filesystem::path& file)
{
    const std::string path = file.string();
    simdjson::dom::parser parser;
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path).get(text)) throw Error("Cannot read " + path);
    simdjson::dom::object root;
    if (parser.parse(text).get(root)) throw Error(path + " is not a JSON object");

    // Each key must hold an integer in [low, high], both ends allowed. The check runs on the
    // 64-bit value, so a huge number cannot wrap into range before the cast.
    const auto integer = [&](const char* key, int low, int high) {
        std::int64_t value = 0;
        if (root[key].get(value)) throw Error(path + " lacks the number \"" + key + "\"");
        if (value < low || value > high)
            throw Error(path + ": \"" + key + "\" is " + std::to_string(value) + ", outside " + std::to_string(low)
                                    + "…" + std::to_string(high));
        return static_cast<int>(value);
    };

    ModelConfig config;
    config.melBins = integer("num_mel_bins", 1, 512);
    config.audioContext = integer("max_source_positions", 1500, 1500);  // windows are always 30 s
    config.textContext = integer("max_target_positions", 8, 4096);
    config.width = integer("d_model", 1, 1 << 14);
    config.encoderLayers = integer("encoder_layers", 1, 256);
    config.decoderLayers = integer("decoder_layers", 1, 256);
    config.encoderHeads = integer("encoder_attention_heads", 1, 1024);
    config.decoderHeads = integer("decoder_attention_heads", 1, 1024);
    config.encoderFfn = integer("encoder_ffn_dim", 1, 1 << 16);
    config.decoderFfn = integer("decoder_ffn_dim", 1, 1 << 16);
    config.vocabulary = integer("vocab_size", 51864, 1 << 20);
    // Each attention head gets width / heads channels, so both head counts must divide d_model
    // exactly.
    if (config.width % config.encoderHeads || config.width % config.decoderHeads)
        throw Error(path + ": d_model is not a multiple of the attention heads");
    std::string_view activation;
    // A missing or non-string activation_function is accepted; only a string other than "gelu"
    // throws.
    if (!root["activation_function"].get(activation) && activation != "gelu")
        throw Error(path + ": the activation \"" + std::string(activation) + "\" is not supported");
    return config;
}

}

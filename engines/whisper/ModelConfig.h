#pragma once

#include <filesystem>

namespace whisper {

// The dimensions a model folder's config.json gives. Throws whisper::Error when
// the file is missing, is not JSON, or lacks a key or holds an impossible value.
struct ModelConfig {
    int melBins = 80;
    int audioContext = 1500;
    int textContext = 448;
    int width = 0;  // d_model, shared by encoder and decoder
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int encoderFfn = 0;
    int decoderFfn = 0;
    int vocabulary = 0;

    static ModelConfig read(const std::filesystem::path& file);
};

}

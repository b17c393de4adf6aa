#pragma once

#include "engines/llm/Kernels.h"
#include "engines/llm/ModelConfig.h"
#include "engines/common/SafetensorsFile.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace llm {

struct LayerWeights {
    std::vector<float> inputNorm;
    std::vector<float> postAttentionNorm;
    std::vector<float> queryNorm;
    std::vector<float> keyNorm;
    QuantizedMatrix query, key, value, output;
    QuantizedMatrix gate, up, down;
};

// A model folder's weights: the safetensors files stay mapped and the matrices
// point into them; norm weights are converted to floats. Read-only after load, so
// any number of threads may use it. loadWeights throws LlmError naming the
// missing or misshapen tensor, GenerationCancelled once `stop` is requested.
struct ModelWeights {
    std::vector<std::unique_ptr<engines::SafetensorsFile>> files;
    QuantizedMatrix embedding;
    QuantizedMatrix outputProjection; // the embedding itself when the model ties them
    std::vector<float> finalNorm;
    std::vector<LayerWeights> layers;
};

ModelWeights loadWeights(const std::filesystem::path& folder, const ModelConfig& config, std::stop_token stop);

} // namespace llm

#pragma once

#include <filesystem>
#include <vector>

namespace llm {

// The architecture a model folder's config.json describes, with its 4-bit
// quantization block. Only Qwen3 models quantized to 4 bits in groups of 64 are
// accepted: readConfig throws LlmError with the reason for anything else.
struct ModelConfig {
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    int vocabSize = 0;
    int maxPositions = 0;
    double ropeTheta = 1'000'000.0;
    float rmsNormEps = 1e-6f;
    bool tiedEmbeddings = true;
    int groupSize = 64;
    int bits = 4;
    std::vector<int> eosTokenIds;
};

ModelConfig readConfig(const std::filesystem::path& configFile);

} // namespace llm

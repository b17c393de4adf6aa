// llm_logits: what the runtime computes from a prompt of token ids, for
// bench/llm/rounding_accuracy.py to hold against an exact reference.
//   llm_logits MODEL_DIR THREADS GENERATE TOKEN...
// Prints one JSON object: "logits" after the prompt's last token, and
// "generated", up to GENERATE tokens chosen greedily after the prompt.
#include "engines/llm/LlmModel.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: llm_logits MODEL_DIR THREADS GENERATE TOKEN...\n";
        return 2;
    }
    try {
        const auto model = llm::Model::load(argv[1], std::stoi(argv[2]));
        std::vector<int> prompt;
        for (int i = 4; i < argc; ++i)
            prompt.push_back(std::stoi(argv[i]));
        llm::GenerationSettings settings;
        settings.maxTokens = std::stoi(argv[3]);
        const std::vector<int> generated = settings.maxTokens > 0 ? model->generate(prompt, settings) : std::vector<int>{};
        const std::vector<float> logits = model->logitsAfter(prompt);
        std::printf("{\"kernels\": \"%s\", \"generated\": [", model->kernelName());
        for (std::size_t i = 0; i < generated.size(); ++i)
            std::printf("%s%d", i ? ", " : "", generated[i]);
        std::printf("], \"logits\": [");
        for (std::size_t i = 0; i < logits.size(); ++i)
            std::printf("%s%.9g", i ? ", " : "", double(logits[i]));
        std::printf("]}\n");
    } catch (const std::exception& error) {
        std::cerr << "llm_logits: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

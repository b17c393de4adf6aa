// Encoder milliseconds per 30-s window and decoder milliseconds per token of one
// Whisper model folder at the given thread counts (medians of several runs), with
// the process's peak resident memory against the weights' size. One table row per
// thread count; bench/whisper-bench.sh runs it for every model shape.
//
// usage: whisper_benchmark --model DIR [--name NAME] [--threads 2,8] [--runs 5] [--tokens 64]
//                          [--kernels portable|avx2|avx512]   (to compare kernel sets, e.g. under callgrind)
#include "engines/common/EngineLog.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/Mel.h"
#include "engines/whisper/Weights.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    std::string model, name;
    std::vector<int> threadCounts{2, 8};
    int runs = 5, tokens = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--model")
            model = value;
        else if (flag == "--name")
            name = value;
        else if (flag == "--runs")
            runs = std::max(1, std::stoi(value));
        else if (flag == "--tokens")
            tokens = std::max(1, std::stoi(value));
        else if (flag == "--kernels")
            ::setenv("MIRVEL_WHISPER_KERNELS", value.c_str(), 1);
        else if (flag == "--threads") {
            threadCounts.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                threadCounts.push_back(std::stoi(item));
        }
    }
    if (model.empty()) {
        std::fprintf(stderr, "usage: whisper_benchmark --model DIR [--name NAME] [--threads 2,8] [--runs 5] [--tokens 64]\n");
        return 2;
    }
    if (name.empty())
        name = std::filesystem::path(model).filename().string();

    // A kernel set that fails its check would slow the figures down: say so beside them.
    engines::setLog(engines::warningsToStandardError("whisper_benchmark"));
    const whisper::kernels::KernelSet& kernels = whisper::kernels::checkedKernels();
    const auto weights = whisper::Weights::load(model, kernels);
    const whisper::ModelConfig& c = weights->config;
    const double weightsMb = static_cast<double>(std::filesystem::file_size(std::filesystem::path(model) / "model.safetensors")) / 1e6;

    // A mel window with structure, so no product sees only zeros.
    std::vector<float> mel(static_cast<std::size_t>(c.melBins) * whisper::windowFrames);
    for (std::size_t i = 0; i < mel.size(); ++i)
        mel[i] = 0.5f * std::sin(0.001f * static_cast<float>(i)) + 0.1f * std::cos(0.37f * static_cast<float>(i));
    const int sot = 50258;
    const std::vector<int> start{sot, sot + 1, c.vocabulary >= 51866 ? 50360 : 50359, c.vocabulary - 1501};

    for (int threads : threadCounts) {
        engines::ThreadPool pool(threads);
        whisper::Encoder encoder(*weights, kernels, pool);
        whisper::Decoder decoder(*weights, kernels, pool);
        std::vector<float> encoded;
        encoder.run(mel.data(), encoded);  // warm-up: page in the weights, size the buffers

        std::vector<double> encoderMs, tokenMs;
        for (int run = 0; run < runs; ++run) {
            auto begin = Clock::now();
            encoder.run(mel.data(), encoded);
            encoderMs.push_back(millisecondsSince(begin));

            decoder.setAudio(encoded.data());
            decoder.reset();
            decoder.feed(start);
            int token = 50364 + 40;
            std::vector<double> steps;
            for (int step = 0; step < tokens; ++step) {
                begin = Clock::now();
                decoder.feed(std::span<const int>(&token, 1));
                const float* logits = decoder.logits(0);
                steps.push_back(millisecondsSince(begin));
                token = static_cast<int>(std::max_element(logits, logits + 50257) - logits);
            }
            tokenMs.push_back(median(steps));
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("| %s | %d | %.0f | %.2f | %.0f | %.0f | %s |\n", name.c_str(), threads, median(encoderMs),
                    median(tokenMs), static_cast<double>(usage.ru_maxrss) / 1024.0, weightsMb,
                    kernels.name);
        std::fflush(stdout);
    }
    return 0;
}

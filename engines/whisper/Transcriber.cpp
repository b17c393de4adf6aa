#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/Mel.h"
#include "engines/whisper/Text.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Weights.h"
#include "engines/whisper/Whisper.h"
#include "engines/whisper/WindowDecoder.h"
#include "engines/whisper/WindowRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace whisper {
namespace {


int threadCount(int threads)
{
    return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The long-form transcriber: 30-s windows over one log-mel of the whole audio,
// each advanced to the last complete segment, with temperature fallback, silence
// skipping and the previous windows' text as the prompt.
class Engine final : public Model {
public:
    Engine(std::unique_ptr<Weights> weights, Tokenizer tokenizer, int threads)
        : weights_(std::move(weights)), tokenizer_(std::move(tokenizer)), pool_(threadCount(threads)),
            encoder_(*weights_, pool_), decoder_(*weights_, pool_),
            window_(decoder_, tokenizer_, weights_->config.textContext)
    {
    }

    bool isMultilingual() const override { return tokenizer_.multilingual; }

    void setThreads(int threads) override
    {
        pool_.resize(threadCount(threads));
    }

    std::vector<std::pair<std::string, float>> detectLanguage(std::span<const float> samples) override
    {
        const LogMel mel = paddedMel(samples);
        return languageProbabilities(mel);
    }

    Transcript transcribe(std::span<const float> samples, const DecodingOptions& options,
                                                const ProgressCallback& progress, std::stop_token stop) override;

private:
    LogMel paddedMel(std::span<const float> samples)
    {
        encodedFrames_ = {-1, -1};
        return logMel(samples, weights_->config.melBins, pool_, windowSamples);  // 30 s of silence after the end
    }

    // Language detection and a first window of at least 30 s see the same frames: encode them once.
    void encode(const LogMel& mel, int start, int count)
    {
        if (encodedFrames_ == std::pair{start, count}) return;
        encodedFrames_ = {start, count};
        melWindow(mel, start, count, melWindow_);
        encoder_.run(melWindow_.data(), encoded_);
        decoder_.setAudio(encoded_.data());
    }

    // Softmax over the language tokens of the logits after <|startoftranscript|>,
    // for the first 30 s of the mel (its computed silence included).
    std::vector<std::pair<std::string, float>> languageProbabilities(const LogMel& mel)
    {
        encode(mel, 0, windowFrames);
        decoder_.reset();
        const int sot = tokenizer_.sot;
        decoder_.feed(std::span<const int>(&sot, 1));
        const float* logits = decoder_.logits(0);
        const std::span<const float> languages(logits + tokenizer_.sot + 1, tokenizer_.languageCount());
        const float peak = *std::max_element(languages.begin(), languages.end());
        double sum = 0;
        for (float v : languages) sum += std::exp(static_cast<double>(v) - peak);
        std::vector<std::pair<std::string, float>> result;
        for (int i = 0; i < tokenizer_.languageCount(); ++i)
            result.emplace_back(tokenizer_.languageCode(tokenizer_.sot + 1 + i),
                                                    static_cast<float>(std::exp(static_cast<double>(languages[i]) - peak) / sum));
        // Stable, so a tie keeps the lower id first as an argmax would.
        std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return result;
    }

    Attempt decodeWithFallback(std::span<const int> initial, int sotIndex, const DecodingOptions& options,
                                                          std::stop_token stop)
    {
        Attempt attempt;
        for (int i = 0; i <= std::max(0, options.temperatureFallbackCount); ++i) {
            const float temperature = options.temperature + options.temperatureIncrement * static_cast<float>(i);
            if (temperature > 1.0f + 1e-6f) break;
            attempt = window_.decode(initial, sotIndex, temperature, options, random_, stop);
            if (!needsFallback(attempt, options)) break;
        }
        return attempt;
    }

    std::unique_ptr<Weights> weights_;
    Tokenizer tokenizer_;
    ThreadPool pool_;
    Encoder encoder_;
    Decoder decoder_;
    WindowDecoder window_;
    std::mt19937_64 random_;
    std::vector<float> melWindow_, encoded_;
    std::pair<int, int> encodedFrames_{-1, -1};
};

Transcript Engine::transcribe(std::span<const float> samples, const DecodingOptions& options,
                                                            const ProgressCallback& progress, std::stop_token stop)
{
    random_.seed(options.seed);
    const LogMel mel = paddedMel(samples);
    const int contentFrames = mel.frames - windowFrames;
    const double duration = framesToSeconds(contentFrames);

    Transcript transcript;
    if (options.language && !options.language->empty()) {
        transcript.language = *options.language;
    } else if (!tokenizer_.multilingual) {
        transcript.language = "en";
    } else {
        if (stop.stop_requested()) throw Cancelled();
        transcript.language = languageProbabilities(mel).front().first;
    }

    std::vector<int> sotSequence{tokenizer_.sot};
    if (tokenizer_.multilingual) {
        const auto language = tokenizer_.languageToken(transcript.language);
        if (!language) throw Error("The model does not know the language \"" + transcript.language + "\"");
        sotSequence.push_back(*language);
        sotSequence.push_back(options.task == Task::translate ? tokenizer_.translate : tokenizer_.transcribe);
    }
    if (options.withoutTimestamps) sotSequence.push_back(tokenizer_.noTimestamps);

    const int maxPrompt = weights_->config.textContext / 2 - 1;
    std::vector<int> allTokens;
    std::size_t promptResetSince = 0;
    std::vector<int> initial;
    int seek = 0;
    for (int windowIndex = 0; seek < contentFrames; ++windowIndex) {
        if (stop.stop_requested()) throw Cancelled();
        const double timeOffset = framesToSeconds(seek);
        const int segmentSize = std::min(windowFrames, contentFrames - seek);
        encode(mel, seek, segmentSize);

        initial.clear();
        const auto promptBegin = allTokens.begin() + static_cast<long>(promptResetSince);
        if (promptBegin != allTokens.end()) {
            initial.push_back(tokenizer_.startOfPrevious);
            initial.insert(initial.end(), allTokens.end() - std::min<long>(maxPrompt, allTokens.end() - promptBegin),
                                          allTokens.end());
        }
        const int sotIndex = static_cast<int>(initial.size());
        initial.insert(initial.end(), sotSequence.begin(), sotSequence.end());

        const Attempt result = decodeWithFallback(initial, sotIndex, options, stop);
        WindowResult& window = transcript.windows.emplace_back();
        window.start = timeOffset;
        window.tokens = result.tokens;
        window.temperature = result.temperature;
        window.avgLogProb = result.avgLogProb;
        window.compressionRatio = result.compressionRatio;
        window.noSpeechProb = result.noSpeechProb;

        const auto report = [&] {
            if (progress) progress({windowIndex, timeOffset, duration});
        };
        if (isSilent(result, options)) {
            window.skipped = true;
            seek += segmentSize;
            report();
            continue;
        }

        WindowSegments cut = cutSegments(result.tokens, tokenizer_, timeOffset, segmentSize);
        seek += cut.seekAdvance;
        for (Segment& segment : cut.segments) {
            allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
            transcript.segments.push_back(std::move(segment));
        }
        if (!options.conditionOnPreviousText || result.temperature > 0.5f) promptResetSince = allTokens.size();
        report();
    }
    transcript.text = tokenizer_.decode(allTokens);
    return transcript;
}

}

std::unique_ptr<Model> Model::load(const std::filesystem::path& folder, int threads)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) throw Error("The model folder " + folder.string() + " does not exist");
    auto weights = Weights::load(folder);
    Tokenizer tokenizer = Tokenizer::load(folder, weights->config.vocabulary);
    return std::make_unique<Engine>(std::move(weights), std::move(tokenizer), threads);
}

}

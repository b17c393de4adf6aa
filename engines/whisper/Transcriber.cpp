/*
 * Implements Model with a private Engine that owns the weights, tokenizer, pool, encoder, decoder
 * and window decoder. transcribe computes one padded log-mel and picks the language: given,
 * English for English-only models, or detected. It then repeatedly encodes up to 30 s from seek
 * and decodes that window with temperature fallback and a prompt of earlier tokens. seek advances
 * by the window's cut, or by the whole window when it is silent. Encoder output is cached by frame
 * range.
 */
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

namespace whisper {
namespace {

// The long-form transcriber: 30-s windows over one log-mel of the whole audio,
// each advanced to the last complete segment, with temperature fallback, silence
// skipping and the previous windows' text as the prompt.
class Engine final : public Model {
public:
    // Members are built in declaration order, which matches this list. The encoder, decoder and
    // window decoder need the weights, tokenizer and pool to exist already, so reordering the
    // fields would hand them unconstructed objects.
    Engine(const kernels::KernelSet& kernels, std::unique_ptr<Weights> weights, Tokenizer tokenizer, int threads)
        : m_kernels(kernels), m_weights(std::move(weights)), m_tokenizer(std::move(tokenizer)),
            m_pool(engines::threadsToUse(threads)), m_encoder(*m_weights, m_kernels, m_pool),
            m_decoder(*m_weights, m_kernels, m_pool),
            m_window(m_decoder, m_tokenizer, m_weights->config.textContext)
    {
    }

    bool isMultilingual() const override { return m_tokenizer.multilingual; }
    const char* kernelName() const override { return m_kernels.name; }

    void setThreads(int threads) override
    {
        m_pool.resize(engines::threadsToUse(threads));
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
        // A new mel makes any cached encoding stale, so the cache key is cleared.
        m_encodedFrames = {-1, -1};
        // Appending windowSamples zeros adds exactly windowFrames frames: 720000 samples give 4500
        // + 3000 = 7500 frames, 4500 of them content.
        return logMel(samples, m_weights->config.melBins, m_pool, windowSamples);  // 30 s of silence after the end
    }

    // Language detection and a first window of at least 30 s see the same frames: encode them once.
    void encode(const LogMel& mel, int start, int count)
    {
        // A repeat of the same start and count reuses m_encoded and the decoder's audio as they
        // are.
        if (m_encodedFrames == std::pair{start, count}) return;
        m_encodedFrames = {start, count};
        melWindow(mel, start, count, m_melWindow);
        m_encoder.run(m_melWindow.data(), m_encoded);
        m_decoder.setAudio(m_encoded.data());
    }

    // Softmax over the language tokens of the logits after <|startoftranscript|>,
    // for the first 30 s of the mel (its computed silence included).
    std::vector<std::pair<std::string, float>> languageProbabilities(const LogMel& mel)
    {
        encode(mel, 0, windowFrames);
        // The decoder is reset and fed only <|startoftranscript|>, so logits(0) predicts the token
        // after it.
        m_decoder.reset();
        const int sot = m_tokenizer.sot;
        m_decoder.feed(std::span<const int>(&sot, 1));
        const float* logits = m_decoder.logits(0);
        const std::span<const float> languages(logits + m_tokenizer.sot + 1, m_tokenizer.languageCount());
        // Subtracting the peak keeps exp from overflowing; the largest logit adds exp(0) = 1 to
        // the sum.
        const float peak = *std::max_element(languages.begin(), languages.end());
        double sum = 0;
        for (float v : languages) sum += std::exp(static_cast<double>(v) - peak);
        std::vector<std::pair<std::string, float>> result;
        for (int i = 0; i < m_tokenizer.languageCount(); ++i)
            result.emplace_back(m_tokenizer.languageCode(m_tokenizer.sot + 1 + i),
                                                    static_cast<float>(std::exp(static_cast<double>(languages[i]) - peak) / sum));
        // Stable, so a tie keeps the lower id first as an argmax would.
        std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return result;
    }

    Attempt decodeWithFallback(std::span<const int> initial, int sotIndex, const DecodingOptions& options,
                                                          std::stop_token stop)
    {
        Attempt attempt;
        // Temperatures run options.temperature + i * increment for i from 0 to the fallback count.
        // Starting at 0 with steps of 0.2 and five fallbacks gives 0, 0.2 and so on up to 1.0. The
        // tolerance lets a float sum just above 1.0 still run. The last attempt is returned even
        // if it still needs fallback.
        for (int i = 0; i <= std::max(0, options.temperatureFallbackCount); ++i) {
            const float temperature = options.temperature + options.temperatureIncrement * static_cast<float>(i);
            if (temperature > 1.0f + 1e-6f) break;
            attempt = m_window.decode(initial, sotIndex, temperature, options, m_random, stop);
            if (!needsFallback(attempt, options)) break;
        }
        return attempt;
    }

    const kernels::KernelSet& m_kernels;
    std::unique_ptr<Weights> m_weights;
    Tokenizer m_tokenizer;
    ThreadPool m_pool;
    Encoder m_encoder;
    Decoder m_decoder;
    WindowDecoder m_window;
    std::mt19937_64 m_random;
    std::vector<float> m_melWindow, m_encoded;
    std::pair<int, int> m_encodedFrames{-1, -1};
};

Transcript Engine::transcribe(std::span<const float> samples, const DecodingOptions& options,
                                                            const ProgressCallback& progress, std::stop_token stop)
{
    m_random.seed(options.seed);
    const LogMel mel = paddedMel(samples);
    // The appended silence is not content, so the window loop stops at the real end of the audio.
    const int contentFrames = mel.frames - windowFrames;
    const double duration = framesToSeconds(contentFrames);

    Transcript transcript;
    if (options.language && !options.language->empty()) {
        transcript.language = *options.language;
    } else if (!m_tokenizer.multilingual) {
        transcript.language = "en";
    } else {
        // Cancellation is checked before language detection, which runs the encoder on its own.
        if (stop.stop_requested()) throw Cancelled();
        transcript.language = languageProbabilities(mel).front().first;
    }

    // Multilingual models get sot, the language and the task; English-only models get sot alone,
    // and either may end with noTimestamps.
    std::vector<int> sotSequence{m_tokenizer.sot};
    if (m_tokenizer.multilingual) {
        const auto language = m_tokenizer.languageToken(transcript.language);
        if (!language) throw Error("The model does not know the language \"" + transcript.language + "\"");
        sotSequence.push_back(*language);
        sotSequence.push_back(options.task == Task::translate ? m_tokenizer.translate : m_tokenizer.transcribe);
    }
    if (options.withoutTimestamps) sotSequence.push_back(m_tokenizer.noTimestamps);

    // A 448-token text context allows a prompt of at most 223 earlier tokens.
    const int maxPrompt = m_weights->config.textContext / 2 - 1;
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
        // Only tokens since the last reset can form the prompt, and of those only the most recent
        // maxPrompt, placed after startOfPrevious.
        const auto promptBegin = allTokens.begin() + static_cast<long>(promptResetSince);
        if (promptBegin != allTokens.end()) {
            initial.push_back(m_tokenizer.startOfPrevious);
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
        // A silent window is recorded as skipped but adds no segments or prompt tokens, and seek
        // jumps past the whole window.
        if (isSilent(result, options)) {
            window.skipped = true;
            seek += segmentSize;
            report();
            continue;
        }

        WindowSegments cut = cutSegments(result.tokens, m_tokenizer, timeOffset, segmentSize);
        seek += cut.seekAdvance;
        for (Segment& segment : cut.segments) {
            allTokens.insert(allTokens.end(), segment.tokens.begin(), segment.tokens.end());
            transcript.segments.push_back(std::move(segment));
        }
        // Without conditioning, or after an attempt above temperature 0.5, the prompt restarts
        // here, so this window's text does not steer the next.
        if (!options.conditionOnPreviousText || result.temperature > 0.5f) promptResetSince = allTokens.size();
        report();
    }
    // The full text is decoded in one pass over all kept tokens, with timestamp ids dropped by
    // decode.
    transcript.text = m_tokenizer.decode(allTokens);
    return transcript;
}

}

std::unique_ptr<Model> Model::load(const std::filesystem::path& folder, int threads)
{
    std::error_code error;
    // With the error_code overload, a failed check reads as false and is reported as a missing
    // folder too.
    if (!std::filesystem::is_directory(folder, error)) throw Error("The model folder " + folder.string() + " does not exist");
    const kernels::KernelSet& set = kernels::checkedKernels();
    auto weights = Weights::load(folder, set);
    // The tokenizer's special ids depend on the vocabulary size in the weights' config, so the
    // weights load first.
    Tokenizer tokenizer = Tokenizer::load(folder, weights->config.vocabulary);
    return std::make_unique<Engine>(set, std::move(weights), std::move(tokenizer), threads);
}

}

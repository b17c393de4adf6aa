#include "engines/whisper/WindowDecoder.h"

#include "engines/whisper/LogitFilters.h"
#include "engines/whisper/Text.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace whisper {

WindowDecoder::WindowDecoder(Decoder& decoder, const Tokenizer& tokenizer, int textContext)
    : decoder_(decoder), tokenizer_(tokenizer), textContext_(textContext), suppressed_(tokenizer.nonSpeechTokens()),
        logits_(tokenizer.vocabulary), order_(tokenizer.vocabulary), weights_(tokenizer.vocabulary)
{
    tokens_.reserve(textContext + 1);
}

Attempt WindowDecoder::decode(std::span<const int> initial, int sotIndex, float temperature,
                                                            const DecodingOptions& options, std::mt19937_64& random, std::stop_token stop)
{
    Attempt attempt;
    attempt.temperature = temperature;
    tokens_.assign(initial.begin(), initial.end());
    const std::size_t sampleBegin = tokens_.size();
    std::optional<int> maxInitialIndex;
    if (options.maxInitialTimestamp) maxInitialIndex = static_cast<int>(std::lround(*options.maxInitialTimestamp / 0.02));

    decoder_.reset();
    decoder_.feed(tokens_);
    {
        const float* raw = decoder_.logits(sotIndex);
        const std::span<const float> all(raw, logits_.size());
        attempt.noSpeechProb = std::exp(raw[tokenizer_.noSpeech] - logSumExp(all));
    }
    int row = static_cast<int>(tokens_.size()) - 1;
    float sumLogProb = 0;
    for (int step = 0; step < options.sampleLength; ++step) {
        if (stop.stop_requested()) throw Cancelled();
        const float* raw = decoder_.logits(row);
        std::copy(raw, raw + logits_.size(), logits_.begin());
        const std::span<const int> sampled(tokens_.data() + sampleBegin, tokens_.size() - sampleBegin);
        if (options.suppressBlank) suppressBlank(logits_, sampled, tokenizer_);
        if (options.suppressTokens) suppressTokens(logits_, suppressed_);
        if (!options.withoutTimestamps) applyTimestampRules(logits_, sampled, tokenizer_, maxInitialIndex);

        const int next = choose(temperature, options.topK, random);
        const auto logProb = static_cast<float>(logits_[next] - logSumExp(logits_));
        sumLogProb += logProb;
        if (step == 0) attempt.firstLogProb = logProb;
        tokens_.push_back(next);
        if (next == tokenizer_.eot || static_cast<int>(tokens_.size()) > textContext_) break;
        decoder_.feed(std::span<const int>(&tokens_.back(), 1));
        row = 0;
    }

    auto end = std::find(tokens_.begin() + static_cast<long>(sampleBegin), tokens_.end(), tokenizer_.eot);
    attempt.tokens.assign(tokens_.begin() + static_cast<long>(sampleBegin), end);
    attempt.avgLogProb = static_cast<double>(sumLogProb) / static_cast<double>(attempt.tokens.size() + 1);
    attempt.compressionRatio = compressionRatio(trimmed(tokenizer_.decode(attempt.tokens)));
    return attempt;
}

int WindowDecoder::choose(float temperature, int topK, std::mt19937_64& random)
{
    if (temperature <= 0) return static_cast<int>(std::max_element(logits_.begin(), logits_.end()) - logits_.begin());
    const int count = static_cast<int>(logits_.size());
    const int kept = topK > 0 ? std::min(topK, count) : count;
    std::iota(order_.begin(), order_.end(), 0);
    if (kept < count)
        std::partial_sort(order_.begin(), order_.begin() + kept, order_.end(),
                                            [&](int a, int b) { return logits_[a] > logits_[b]; });
    double peak = -INFINITY;
    for (int i = 0; i < kept; ++i) peak = std::max(peak, static_cast<double>(logits_[order_[i]]));
    if (std::isinf(peak)) return order_[0];
    double total = 0;
    for (int i = 0; i < kept; ++i) total += weights_[i] = std::exp((logits_[order_[i]] - peak) / temperature);
    double draw = std::uniform_real_distribution<double>(0.0, total)(random);
    for (int i = 0; i < kept; ++i)
        if ((draw -= weights_[i]) < 0) return order_[i];
    return order_[kept - 1];
}

}

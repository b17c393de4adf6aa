/*
 * Runs one decoding attempt over the window whose audio the decoder already holds. The whole
 * initial prompt is fed first, and the no-speech probability is read from the raw logits at the
 * sot row. After that, one token is fed per step: a copy of its logits is filtered, one token is
 * chosen greedily or by sampling, and its log probability is added to a running sum. The logits,
 * order and weight buffers are sized to the vocabulary once and reused on every attempt.
 */
#include "engines/whisper/WindowDecoder.h"

#include "engines/whisper/LogitFilters.h"
#include "engines/whisper/Text.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace whisper {

WindowDecoder::WindowDecoder(Decoder& decoder, const Tokenizer& tokenizer, int textContext)
    : m_decoder(decoder), m_tokenizer(tokenizer), m_textContext(textContext), m_suppressed(tokenizer.nonSpeechTokens()),
        m_logits(tokenizer.vocabulary), m_order(tokenizer.vocabulary), m_weights(tokenizer.vocabulary)
{
    // The loop stops once the token count passes textContext, so this usually avoids regrowth.
    m_tokens.reserve(textContext + 1);
}

Attempt WindowDecoder::decode(std::span<const int> initial, int sotIndex, float temperature,
                                                            const DecodingOptions& options, std::mt19937_64& random, std::stop_token stop)
{
    Attempt attempt;
    attempt.temperature = temperature;
    m_tokens.assign(initial.begin(), initial.end());
    const std::size_t sampleBegin = m_tokens.size();
    std::optional<int> maxInitialIndex;
    // Converts seconds to timestamp steps of 0.02 s, so the default of 1.0 s gives index 50.
    if (options.maxInitialTimestamp) maxInitialIndex = static_cast<int>(std::lround(*options.maxInitialTimestamp / 0.02));

    m_decoder.reset();
    m_decoder.feed(m_tokens);
    {
        const float* raw = m_decoder.logits(sotIndex);
        const std::span<const float> all(raw, m_logits.size());
        // Uses the unfiltered logits, so the suppression rules never affect this probability.
        attempt.noSpeechProb = std::exp(raw[m_tokenizer.noSpeech] - logSumExp(all, m_decoder.kernels()));
    }
    // The first step reads the prompt's last row. After each single-token feed, the new token's
    // logits are row 0.
    int row = static_cast<int>(m_tokens.size()) - 1;
    float sumLogProb = 0;
    for (int step = 0; step < options.sampleLength; ++step) {
        if (stop.stop_requested()) throw Cancelled();
        const float* raw = m_decoder.logits(row);
        // Copies the logits so the filters never alter the decoder's own output.
        std::copy(raw, raw + m_logits.size(), m_logits.begin());
        const std::span<const int> sampled(m_tokens.data() + sampleBegin, m_tokens.size() - sampleBegin);
        if (options.suppressBlank) suppressBlank(m_logits, sampled, m_tokenizer);
        if (options.suppressTokens) suppressTokens(m_logits, m_suppressed);
        if (!options.withoutTimestamps) applyTimestampRules(m_logits, sampled, m_tokenizer, maxInitialIndex, m_decoder.kernels());

        const int next = choose(temperature, options.topK, random);
        // Scores against the filtered distribution, so suppressed tokens take no probability mass.
        const auto logProb = static_cast<float>(m_logits[next] - logSumExp(m_logits, m_decoder.kernels()));
        sumLogProb += logProb;
        if (step == 0) attempt.firstLogProb = logProb;
        m_tokens.push_back(next);
        if (next == m_tokenizer.eot || static_cast<int>(m_tokens.size()) > m_textContext) break;
        m_decoder.feed(std::span<const int>(&m_tokens.back(), 1));
        row = 0;
    }

    auto end = std::find(m_tokens.begin() + static_cast<long>(sampleBegin), m_tokens.end(), m_tokenizer.eot);
    attempt.tokens.assign(m_tokens.begin() + static_cast<long>(sampleBegin), end);
    // The + 1 counts the end of text, whose log probability is in the sum when sampling stopped on
    // it.
    attempt.avgLogProb = static_cast<double>(sumLogProb) / static_cast<double>(attempt.tokens.size() + 1);
    attempt.compressionRatio = compressionRatio(trimmed(m_tokenizer.decode(attempt.tokens)));
    return attempt;
}

int WindowDecoder::choose(float temperature, int topK, std::mt19937_64& random)
{
    // At temperature 0 or below, decoding is greedy; max_element returns the first of several
    // equal maxima.
    if (temperature <= 0) return static_cast<int>(std::max_element(m_logits.begin(), m_logits.end()) - m_logits.begin());
    const int count = static_cast<int>(m_logits.size());
    const int kept = topK > 0 ? std::min(topK, count) : count;
    std::iota(m_order.begin(), m_order.end(), 0);
    if (kept < count)
        std::partial_sort(m_order.begin(), m_order.begin() + kept, m_order.end(),
                                            [&](int a, int b) { return m_logits[a] > m_logits[b]; });
    double peak = -INFINITY;
    for (int i = 0; i < kept; ++i) peak = std::max(peak, static_cast<double>(m_logits[m_order[i]]));
    // A peak of -infinity means every kept token is suppressed, so the first one is returned
    // instead of dividing by a zero total.
    if (std::isinf(peak)) return m_order[0];
    double total = 0;
    // Subtracts the peak so the largest weight is exactly 1 and exp cannot overflow.
    for (int i = 0; i < kept; ++i) total += m_weights[i] = std::exp((m_logits[m_order[i]] - peak) / temperature);
    double draw = std::uniform_real_distribution<double>(0.0, total)(random);
    for (int i = 0; i < kept; ++i)
        if ((draw -= m_weights[i]) < 0) return m_order[i];
    // Catches a draw that rounding leaves at or above zero after the last subtraction.
    return m_order[kept - 1];
}

}

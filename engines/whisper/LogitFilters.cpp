/*
 * Implements the per-step logit rules by writing negative infinity into the logits of tokens that
 * may not come next. suppressBlank acts only before any token is sampled. suppressTokens blocks a
 * list of ids. applyTimestampRules works out from the sampled tokens which timestamps and text
 * tokens remain allowed, and logSumExp hands the sum to the chosen kernel set.
 */
#include "engines/whisper/LogitFilters.h"

#include "engines/whisper/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace whisper {
namespace {
constexpr float blocked = -std::numeric_limits<float>::infinity();
constexpr int blankToken = 220;  // " "
}

void suppressBlank(std::span<float> logits, std::span<const int> sampled, const Tokenizer& tokenizer)
{
    if (!sampled.empty()) return;
    logits[blankToken] = blocked;
    logits[tokenizer.eot] = blocked;
}

void suppressTokens(std::span<float> logits, std::span<const int> ids)
{
    // Ids outside the vocabulary, negative ones included, are skipped rather than written.
    for (int id : ids)
        if (id >= 0 && id < static_cast<int>(logits.size())) logits[id] = blocked;
}

double logSumExp(std::span<const float> values, const kernels::KernelSet& set)
{
    return kernels::logSumExp(set, values.data(), static_cast<int>(values.size()));
}

void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const Tokenizer& tokenizer,
                         std::optional<int> maxInitialIndex, const kernels::KernelSet& set)
{
    const auto begin = static_cast<std::size_t>(tokenizer.timestampBegin);
    // Both ends are clamped to the vocabulary size, so a range that starts or ends past the last
    // token blocks only the tokens that exist.
    const auto fill = [&](std::size_t from, std::size_t to) {
        std::fill(logits.begin() + std::min(from, logits.size()), logits.begin() + std::min(to, logits.size()), blocked);
    };
    logits[tokenizer.noTimestamps] = blocked;

    const std::size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && tokenizer.isTimestamp(sampled[n - 1]);
    // With fewer than two tokens the second-to-last counts as a timestamp. So after [t5] alone,
    // every timestamp is blocked and text must follow. After [t5, text, t9] the segment is still
    // open, so only tokens from eot up may follow.
    const bool penultimateWasTimestamp = n < 2 || tokenizer.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) fill(begin, logits.size());  // a pair just closed: text or the end follows
        else fill(0, static_cast<std::size_t>(tokenizer.eot));  // an opened segment may only close or end
    }

    const auto lastTimestamp = std::find_if(sampled.rbegin(), sampled.rend(), [&](int t) { return tokenizer.isTimestamp(t); });
    if (lastTimestamp != sampled.rend()) {
        // Never backwards, and a segment closed by a new timestamp has some length.
        const int floor = lastWasTimestamp && !penultimateWasTimestamp ? *lastTimestamp : *lastTimestamp + 1;
        fill(begin, static_cast<std::size_t>(floor));
    }

    // On the first step only timestamps are allowed. With maxInitialIndex 50, every timestamp past
    // begin+50 is also blocked.
    if (n == 0) {
        fill(0, begin);
        if (maxInitialIndex) fill(begin + *maxInitialIndex + 1, logits.size());
    }

    // Both sides are log-probabilities in the reference; the common normaliser cancels.
    const double timestamps = logSumExp(logits.subspan(begin), set);
    const float bestText = *std::max_element(logits.begin(), logits.begin() + static_cast<long>(begin));
    if (timestamps > bestText)
        fill(0, begin);
}

}

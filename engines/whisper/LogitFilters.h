#pragma once

#include "engines/whisper/KernelSet.h"
#include "engines/whisper/Tokenizer.h"

#include <optional>
#include <span>

// The rules that shape each step's logits before a token is chosen, in the order
// they apply. `logits` covers the whole vocabulary and is changed in place; `sampled`
// holds the tokens chosen so far after the initial sequence. Pure functions.
namespace whisper {

// On the first step only: no blank and no end of text.
void suppressBlank(std::span<float> logits, std::span<const int> sampled, const Tokenizer& tokenizer);

void suppressTokens(std::span<float> logits, std::span<const int> ids);

// Timestamps come in pairs (except right before the end), never go back, the first
// token is a timestamp no later than `maxInitialIndex` steps, and a timestamp is
// forced when all timestamps together are likelier than any single text token.
void applyTimestampRules(std::span<float> logits, std::span<const int> sampled, const Tokenizer& tokenizer,
                         std::optional<int> maxInitialIndex, const kernels::KernelSet& set);

// log Σ exp over `values`; -inf when all are -inf.
double logSumExp(std::span<const float> values, const kernels::KernelSet& set);

}

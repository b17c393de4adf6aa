#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace llm {

// Splits NFC text into the pieces Qwen's byte-level BPE encodes separately, as its
// pre-tokenizer pattern does:
//   (?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+
// Written out by hand because std::regex knows no Unicode classes. Invalid UTF-8
// bytes count as symbols. Pure function, any thread.
std::vector<std::string_view> splitForBpe(std::string_view text);

// The text in Unicode normalization form C (ICU).
std::string normalizeNfc(std::string_view text);

} // namespace llm

#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// The byte-level BPE vocabulary (vocab.json) and special tokens (added_tokens.json)
// of a model folder, decoding only: the engine never needs to encode. Special ids
// follow from the model's vocabulary size and are checked against the files.
// Throws whisper::Error for missing or inconsistent files. Immutable after load.
class Tokenizer {
public:
    static Tokenizer load(const std::filesystem::path& folder, int vocabulary);

    bool multilingual = true;
    int eot = 0;
    int sot = 0;
    int translate = 0;
    int transcribe = 0;
    int startOfLm = 0;
    int startOfPrevious = 0;
    int noSpeech = 0;
    int noTimestamps = 0;
    int timestampBegin = 0;
    int vocabulary = 0;

    int languageCount() const { return static_cast<int>(m_languages.size()); }
    std::optional<int> languageToken(std::string_view code) const;
    const std::string& languageCode(int token) const;  // token in [sot + 1, sot + languageCount]
    bool isTimestamp(int id) const { return id >= timestampBegin; }
    double timestampSeconds(int id) const { return (id - timestampBegin) * 0.02; }

    // UTF-8 of the ids below timestampBegin (specials as their names), decoded in one
    // go so characters may span tokens; invalid bytes become U+FFFD.
    std::string decode(std::span<const int> ids) const;
    // Symbols that are never speech, plus the task and control tokens; suppressed on every step.
    std::vector<int> nonSpeechTokens() const;

private:
    std::vector<std::string> m_pieces;  // raw bytes per id; specials hold their names
    std::vector<std::string> m_languages;
};

// Bytes to valid UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

}

#pragma once

#include "engines/llm/AddedTokens.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace llm {

// Qwen's byte-level BPE read from a model folder's tokenizer.json: added tokens
// are matched whole first, the text between them is NFC-normalised, split by the
// pre-tokenizer pattern and merged by rank. No BOS is added. Thread-safe: encode
// and decode may run on any number of threads at once. The constructor throws
// LlmError when the file is missing or malformed. Finding the added tokens is
// linear in the text and merging takes O(n log n) in the length of the longest
// pre-token, so neither pasted text nor a file with odd added tokens can stall
// it for long; it throws GenerationCancelled once `stop` is requested.
class Tokenizer {
public:
    explicit Tokenizer(const std::filesystem::path& tokenizerJson);

    std::vector<int> encode(std::string_view text, std::stop_token stop = {}) const;

    // The UTF-8 bytes of the tokens, added tokens written as their text.
    std::string decode(const std::vector<int>& ids) const;
    std::string_view bytesOf(int id) const;

    // The id of an added token such as "<|im_end|>", or -1.
    int addedTokenId(std::string_view content) const;
    int size() const { return int(m_bytes.size()); }

private:
    // Like the reference tokenizers, short pre-tokens are remembered: a meeting
    // repeats its words. Long ones would only fill the memory.
    static constexpr std::size_t maxCachedPieceBytes = 256;
    static constexpr std::size_t maxCachedPieces = 100000;

    void encodePiece(std::string_view piece, std::vector<int>& out, std::stop_token stop) const;
    std::vector<int> mergePiece(std::string_view piece, std::stop_token stop) const;

    std::vector<std::string> m_bytes;                 // id → the bytes it stands for
    std::unordered_map<std::string, int> m_ids;       // byte string → id, regular tokens
    std::unordered_map<std::uint64_t, std::pair<int, int>> m_merges; // (left, right) → (rank, merged id)
    AddedTokens m_added;
    int m_byteIds[256] = {};

    mutable std::mutex m_cacheMutex;
    mutable std::unordered_map<std::string, std::vector<int>> m_cache;
};

} // namespace llm

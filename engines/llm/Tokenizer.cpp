/*
 * Builds a byte-level BPE tokenizer from tokenizer.json and turns text into token ids and back.
 * The constructor maps each vocabulary spelling back to raw bytes through an inverted
 * byte-to-code-point table, indexes tokens both ways, and keys each merge by its (left, right) id
 * pair with its rank and result. encode cuts the text at added-token matches and hands each
 * pre-split piece to encodePiece. encodePiece consults a shared, mutex-guarded cache before
 * falling back to mergePiece's heap-driven merging. decode concatenates each id's stored bytes.
 */
#include "engines/llm/Tokenizer.h"

#include "engines/llm/LlmError.h"
#include "engines/llm/PreTokenizer.h"

#include <simdjson.h>

#include <algorithm>
#include <functional>

namespace llm {
namespace {
// GPT-2's reversible map from bytes to printable code points, inverted: the
// vocabulary spells byte b as the code point byteChar[b].
std::vector<char32_t> byteChars()
{
    // Bytes outside the three printable ranges get code points from 256 upward in byte order.
    // There are 68 of them, so the highest is 323, which the 512-entry inverse table in the
    // constructor covers. Byte 0x20, the 33rd unprintable byte, becomes 288.
    std::vector<char32_t> chars(256);
    int next = 0;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        chars[b] = printable ? char32_t(b) : char32_t(256 + next++);
    }
    return chars;
}

// The bytes a vocabulary entry stands for; false when it holds a code point no byte maps to.
bool vocabularyBytes(std::string_view spelled, const std::vector<int>& byteOf, std::string& out)
{
    out.clear();
    const auto* s = reinterpret_cast<const std::uint8_t*>(spelled.data());
    std::size_t i = 0;
    while (i < spelled.size()) {
        const std::uint8_t lead = s[i];
        const int extra = lead < 0x80 ? 0 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
        // Rejects a lead byte that cannot start a sequence, and a sequence whose continuation
        // bytes would run past the end of the string.
        if (extra < 0 || i + std::size_t(extra) > spelled.size() - 1)
            return false;
        // Keeps the payload bits of the lead byte: the mask is 0x7f, 0x1f, 0x0f or 0x07 for 0 to 3
        // continuation bytes.
        char32_t c = lead & (0x7f >> (extra + (extra > 0 ? 1 : 0)));
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (s[i + std::size_t(k)] & 0x3f);
        i += std::size_t(extra) + 1;
        if (c >= byteOf.size() || byteOf[c] < 0)
            return false;
        out.push_back(char(byteOf[c]));
    }
    return true;
}

std::uint64_t pairKey(int left, int right)
{
    return (std::uint64_t(std::uint32_t(left)) << 32) | std::uint32_t(right);
}

LlmError invalid(const std::string& why)
{
    return LlmError("The model's tokenizer.json is not usable: " + why + ".");
}
} // namespace

Tokenizer::Tokenizer(const std::filesystem::path& tokenizerJson)
{
    simdjson::padded_string text;
    if (simdjson::padded_string::load(tokenizerJson.string()).get(text))
        throw LlmError("The model folder has no readable tokenizer.json.");
    simdjson::dom::parser parser;
    simdjson::dom::object root, model, vocabulary;
    simdjson::dom::array merges, added;
    if (parser.parse(text).get(root))
        throw invalid("it is not valid JSON");
    std::string_view type;
    if (root["model"].get(model) || model["type"].get(type) || type != "BPE")
        throw invalid("it does not describe a BPE model");
    if (model["vocab"].get(vocabulary) || model["merges"].get(merges))
        throw invalid("its vocabulary or merges are missing");

    const std::vector<char32_t> chars = byteChars();
    std::vector<int> byteOf(512, -1);
    for (int b = 0; b < 256; ++b)
        byteOf[chars[b]] = b;

    std::string bytes;
    for (auto [spelled, value] : vocabulary) {
        std::int64_t id = 0;
        // Ids stay below 2^22 because m_bytes is resized to the largest id plus one; ids may come
        // in any order, and gaps stay empty strings.
        if (value.get(id) || id < 0 || id >= (1 << 22))
            throw invalid("a vocabulary id is out of range");
        if (!vocabularyBytes(spelled, byteOf, bytes))
            throw invalid("the vocabulary holds an entry that is not byte-level");
        if (std::size_t(id) >= m_bytes.size())
            m_bytes.resize(std::size_t(id) + 1);
        m_bytes[std::size_t(id)] = bytes;
        m_ids.emplace(bytes, int(id));
    }
    // mergePiece and encodePiece start every piece from these per-byte ids, so each of the 256
    // bytes must have its own token for any input to be encodable.
    for (int b = 0; b < 256; ++b) {
        auto found = m_ids.find(std::string(1, char(b)));
        if (found == m_ids.end())
            throw invalid("the vocabulary lacks a token for a single byte");
        m_byteIds[b] = found->second;
    }

    int rank = 0;
    std::string left, right;
    for (auto merge : merges) {
        std::string_view a, b, joined;
        simdjson::dom::array pair;
        // Splitting at the first space is unambiguous because a byte-level spelling never holds a
        // literal space: byte 0x20 is spelled as code point 288.
        if (merge.get(joined) == simdjson::SUCCESS) { // older files: "left right"
            const std::size_t space = joined.find(' ');
            if (space == std::string_view::npos)
                throw invalid("a merge is not a pair");
            a = joined.substr(0, space);
            b = joined.substr(space + 1);
        } else if (merge.get(pair) || pair.size() != 2 || pair.at(0).get(a) || pair.at(1).get(b)) {
            throw invalid("a merge is not a pair");
        }
        if (!vocabularyBytes(a, byteOf, left) || !vocabularyBytes(b, byteOf, right))
            throw invalid("a merge is not byte-level");
        auto l = m_ids.find(left), r = m_ids.find(right), m = m_ids.find(left + right);
        if (l == m_ids.end() || r == m_ids.end() || m == m_ids.end())
            throw invalid("a merge names a token the vocabulary lacks");
        // A merge's rank is its position in the list, and lower ranks are applied first. If a pair
        // is listed twice, emplace keeps the first, lower rank, while rank still advances.
        m_merges.emplace(pairKey(l->second, r->second), std::pair(rank++, m->second));
    }

    std::vector<std::pair<std::string, int>> addedTokens;
    if (root["added_tokens"].get(added) == simdjson::SUCCESS) {
        for (auto token : added) {
            std::string_view content;
            std::int64_t id = 0;
            if (token["content"].get(content) || token["id"].get(id) || id < 0 || id >= (1 << 22) || content.empty())
                throw invalid("an added token is malformed");
            // The added text is stored as it stands, not decoded from a byte-level spelling. An id
            // shared with a regular token decodes as the added text, while m_ids keeps the regular
            // bytes.
            if (std::size_t(id) >= m_bytes.size())
                m_bytes.resize(std::size_t(id) + 1);
            m_bytes[std::size_t(id)] = std::string(content);
            addedTokens.emplace_back(std::string(content), int(id));
        }
    }
    m_added = AddedTokens(addedTokens);
}

int Tokenizer::addedTokenId(std::string_view content) const
{
    return m_added.idOf(content);
}

std::string_view Tokenizer::bytesOf(int id) const
{
    if (id < 0 || std::size_t(id) >= m_bytes.size())
        return {};
    return m_bytes[std::size_t(id)];
}

std::string Tokenizer::decode(const std::vector<int>& ids) const
{
    std::string text;
    for (int id : ids)
        text += bytesOf(id);
    return text;
}

std::vector<int> Tokenizer::encode(std::string_view text, std::stop_token stop) const
{
    std::vector<int> out;
    std::size_t plainFrom = 0;
    auto encodePlain = [&](std::string_view plain) {
        if (plain.empty())
            return;
        const std::string normalized = normalizeNfc(plain);
        for (std::string_view piece : splitForBpe(normalized)) {
            if (stop.stop_requested())
                throw GenerationCancelled();
            encodePiece(piece, out, stop);
        }
    };
    // Relies on matches coming in ascending, non-overlapping order, since match.begin - plainFrom
    // must not wrap below zero.
    for (const AddedTokens::Match& match : m_added.find(text, stop)) {
        encodePlain(text.substr(plainFrom, match.begin - plainFrom));
        out.push_back(match.id);
        plainFrom = match.begin + match.length;
    }
    encodePlain(text.substr(plainFrom));
    return out;
}

void Tokenizer::encodePiece(std::string_view piece, std::vector<int>& out, std::stop_token stop) const
{
    if (piece.size() == 1) { // a digit, a lone symbol: nothing to merge or remember
        out.push_back(m_byteIds[std::uint8_t(piece.front())]);
        return;
    }
    const bool cacheable = piece.size() <= maxCachedPieceBytes;
    if (cacheable) {
        // The lock covers only the lookup, and merging runs unlocked. Two threads may merge the
        // same piece at once, and emplace drops the second insert. Once the cache is full it stops
        // growing and never evicts.
        std::lock_guard lock(m_cacheMutex);
        auto cached = m_cache.find(std::string(piece));
        if (cached != m_cache.end()) {
            out.insert(out.end(), cached->second.begin(), cached->second.end());
            return;
        }
    }
    const std::vector<int> symbols = mergePiece(piece, stop);
    out.insert(out.end(), symbols.begin(), symbols.end());
    if (!cacheable)
        return;
    std::lock_guard lock(m_cacheMutex);
    if (m_cache.size() < maxCachedPieces)
        m_cache.emplace(std::string(piece), symbols);
}

std::vector<int> Tokenizer::mergePiece(std::string_view piece, std::stop_token stop) const
{
    // The symbols form a linked list over the piece's bytes; a merge joins a symbol
    // with the one after it. Candidate pairs wait in a min-heap keyed by (rank,
    // position), so the lowest-ranked pair, leftmost first, comes out on top as a
    // full rescan would find it. A rank names one merge, so a popped pair whose
    // symbols no longer merge at that rank went stale when a neighbour merged.
    const int n = int(piece.size());
    // Symbol i starts as byte i, and next and prev link list neighbours, with -1 at either end. A
    // merged symbol keeps the position of its left part.
    std::vector<int> id(piece.size()), next(piece.size()), prev(piece.size());
    for (int i = 0; i < n; ++i) {
        id[std::size_t(i)] = m_byteIds[std::uint8_t(piece[std::size_t(i)])];
        next[std::size_t(i)] = i + 1 < n ? i + 1 : -1;
        prev[std::size_t(i)] = i - 1;
    }
    auto merge = [&](int at) -> const std::pair<int, int>* {
        const int after = next[std::size_t(at)];
        if (after < 0)
            return nullptr;
        auto found = m_merges.find(pairKey(id[std::size_t(at)], id[std::size_t(after)]));
        return found == m_merges.end() ? nullptr : &found->second;
    };
    // Rank goes in the high half and position in the low half, so under std::greater the heap
    // orders by rank, then by leftmost position.
    auto key = [](int rank, int at) { return (std::uint64_t(std::uint32_t(rank)) << 32) | std::uint32_t(at); };
    std::vector<std::uint64_t> heap;
    heap.reserve(piece.size());
    for (int i = 0; i + 1 < n; ++i) {
        if (const auto* found = merge(i))
            heap.push_back(key(found->first, i));
    }
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
    auto queue = [&](int at) {
        if (const auto* found = merge(at)) {
            heap.push_back(key(found->first, at));
            std::push_heap(heap.begin(), heap.end(), std::greater<>());
        }
    };

    std::size_t merges = 0;
    while (!heap.empty()) {
        if (++merges % 4096 == 0 && stop.stop_requested())
            throw GenerationCancelled();
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const int rank = int(heap.back() >> 32);
        const int at = int(heap.back() & 0xffffffffu);
        heap.pop_back();
        // A symbol with id -1 was absorbed by its left neighbour and its next link is stale, so it
        // is skipped before merge reads it.
        const auto* found = id[std::size_t(at)] < 0 ? nullptr : merge(at);
        if (!found || found->first != rank)
            continue;
        // For "abc" with merges (a,b) rank 0 into X and (X,c) rank 1 into Y: popping (0,0) sets
        // id[0] to X, kills position 1 and links 0 to 2. queue(0) then pushes (1,0), whose pop
        // makes Y and leaves only position 0 in the list.
        const int after = next[std::size_t(at)];
        id[std::size_t(at)] = found->second;
        id[std::size_t(after)] = -1;
        next[std::size_t(at)] = next[std::size_t(after)];
        if (next[std::size_t(after)] >= 0)
            prev[std::size_t(next[std::size_t(after)])] = at;
        // Both the pair ending at the new symbol and the pair starting at it have changed, so both
        // are queued afresh, and their old heap entries go stale.
        if (prev[std::size_t(at)] >= 0)
            queue(prev[std::size_t(at)]);
        queue(at);
    }
    std::vector<int> symbols;
    // Position 0 is never the right half of a merge, so it always heads the list.
    for (int i = n > 0 ? 0 : -1; i >= 0; i = next[std::size_t(i)])
        symbols.push_back(id[std::size_t(i)]);
    return symbols;
}

} // namespace llm

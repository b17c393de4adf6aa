/*
 * Loads a Whisper vocabulary for decoding. Tokenizer::load derives every special id from the
 * vocabulary size, maps each vocab.json key from GPT-2's printable code points back to raw bytes,
 * overlays added_tokens.json, and checks that the specials sit where the arithmetic put them.
 * decode joins the byte pieces and passes them through repairUtf8. languageToken and languageCode
 * translate between language codes and the ids right after sot.
 */
#include "engines/whisper/Tokenizer.h"

#include "engines/whisper/Languages.h"
#include "engines/whisper/Whisper.h"

#include <simdjson.h>

#include <array>

namespace whisper {
namespace {
// The symbols that are never speech, as ids of the multilingual and English-only vocabularies.
constexpr int multilingualNonSpeech[] = {
    1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93, 359, 503, 522, 542,
    873, 893, 902, 918, 922, 931, 1350, 1853, 1982, 2460, 2627, 3246, 3253, 3268, 3536, 3846, 3961, 4183, 4667,
    6585, 6647, 7273, 9061, 9383, 10428, 10929, 11938, 12033, 12331, 12562, 13793, 14157, 14635, 15265, 15618,
    16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130, 26161, 26435, 28279, 29464, 31650, 32302, 32470,
    36865, 42863, 47425, 49870, 50254};
constexpr int englishNonSpeech[] = {
    1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93, 357, 366, 438, 532,
    685, 705, 796, 930, 1058, 1220, 1267, 1279, 1303, 1343, 1377, 1391, 1635, 1782, 1875, 2162, 2361, 2488, 3467,
    4008, 4211, 4600, 4808, 5299, 5855, 6329, 7203, 9609, 9959, 10563, 10786, 11420, 11709, 11907, 13163, 13697,
    13700, 14808, 15306, 16410, 16791, 17992, 19203, 19510, 20724, 22305, 22935, 27007, 30109, 30420, 33409,
    34949, 40283, 40493, 40549, 47282, 49146};

// GPT-2 renders every byte as a printable code point; this is the way back.
std::array<int, 324> codePointToByte()
{
    // Bytes whose character is printable keep their own value as code point, and the rest get 256,
    // 257 and so on in byte order. Space, byte 32, is the 33rd such byte and lands at 288. The 68
    // remapped bytes fill indices 256 to 323, hence 324 entries; unused slots stay -1.
    std::array<int, 324> table;
    table.fill(-1);
    int extra = 0;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff);
        table[printable ? b : 256 + extra++] = b;
    }
    return table;
}

std::string readFile(const std::filesystem::path& file, simdjson::padded_string& text)
{
    if (simdjson::padded_string::load(file.string()).get(text)) throw Error("Cannot read " + file.string());
    return file.string();
}

}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // need counts continuation bytes, and low and high narrow the first one so overlong forms,
        // surrogates and values beyond U+10FFFF are invalid. Leads 0x80 to 0xc1 and 0xf5 upward
        // keep need at 0 and are always invalid.
        int need = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) need = 1;
        else if (lead >= 0xe0 && lead <= 0xef) {
            need = 2;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            need = 3;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        std::size_t end = i + 1;
        bool valid = need > 0;
        for (int k = 0; valid && k < need; ++k, ++end) {
            if (end >= bytes.size()) valid = false;
            else {
                const unsigned char next = byte(end);
                valid = k == 0 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xbf);
            }
            // Breaking before ++end leaves end on the offending byte, which then starts the next
            // sequence. So "\xe2\x82A" gives one U+FFFD for the first two bytes, then "A".
            if (!valid) break;
        }
        if (valid) out.append(bytes.substr(i, end - i));
        else out += "\xef\xbf\xbd";
        // For an invalid lead, end is i + 1, so one byte becomes one U+FFFD and the loop always
        // advances.
        i = std::max(end, i + 1);
    }
    return out;
}

Tokenizer Tokenizer::load(const std::filesystem::path& folder, int vocabulary)
{
    Tokenizer t;
    t.vocabulary = vocabulary;
    // With 51865 tokens, eot is 50257 and sot is 50258, followed by 99 language ids. Then come
    // translate 50358 and transcribe 50359, up to timestampBegin 50364, leaving 1501 timestamp ids
    // through 51864. The English-only 51864 shifts every one of these down by one.
    t.multilingual = vocabulary >= 51865;
    const int base = t.multilingual ? 50257 : 50256;
    const int languageTokens = vocabulary - 51765 - (t.multilingual ? 1 : 0);
    t.eot = base;
    t.sot = base + 1;
    // Language codes are taken in the order of the shared languages list, one per language id.
    for (int i = 0; i < languageTokens && i < static_cast<int>(languages.size()); ++i)
        t.m_languages.emplace_back(languages[i].code);
    t.translate = t.sot + 1 + languageTokens;
    t.transcribe = t.translate + 1;
    t.startOfLm = t.transcribe + 1;
    t.startOfPrevious = t.startOfLm + 1;
    t.noSpeech = t.startOfPrevious + 1;
    t.noTimestamps = t.noSpeech + 1;
    t.timestampBegin = t.noTimestamps + 1;
    if (languageTokens < 1 || languageTokens > static_cast<int>(languages.size()) || t.timestampBegin + 1501 != vocabulary)
        throw Error("A vocabulary of " + std::to_string(vocabulary) + " tokens is not a Whisper vocabulary");
    // Ids that neither file names keep an empty piece and decode to nothing.
    t.m_pieces.resize(vocabulary);

    simdjson::dom::parser parser;
    simdjson::padded_string text;
    std::string path = readFile(folder / "vocab.json", text);
    simdjson::dom::object vocab;
    if (parser.parse(text).get(vocab)) throw Error(path + " is not a JSON object");
    static const auto toByte = codePointToByte();
    for (auto [key, value] : vocab) {
        std::int64_t id = -1;
        if (value.get(id) || id < 0 || id >= vocabulary) throw Error(path + " holds an id outside the vocabulary");
        std::string bytes;
        // A key byte at 0xc0 or above combines with the next byte into one code point, and any
        // other byte stands alone. A lone continuation byte, a point beyond the table or an unused
        // slot means the key is not byte-level, and throws.
        for (std::size_t i = 0; i < key.size();) {  // two-byte UTF-8 at most: code points below 324
            const auto c = static_cast<unsigned char>(key[i]);
            int point = c;
            if (c >= 0xc0 && i + 1 < key.size()) {
                point = ((c & 0x1f) << 6) | (static_cast<unsigned char>(key[i + 1]) & 0x3f);
                i += 2;
            } else {
                ++i;
            }
            if (c >= 0x80 && c < 0xc0) point = -1;
            if (point < 0 || point >= static_cast<int>(toByte.size()) || toByte[point] < 0)
                throw Error(path + " holds a token that is not byte-level: " + std::string(key));
            bytes += static_cast<char>(toByte[point]);
        }
        t.m_pieces[id] = std::move(bytes);
    }

    path = readFile(folder / "added_tokens.json", text);
    simdjson::dom::object added;
    if (parser.parse(text).get(added)) throw Error(path + " is not a JSON object");
    for (auto [key, value] : added) {
        std::int64_t id = -1;
        if (value.get(id) || id < 0 || id >= vocabulary) throw Error(path + " holds an id outside the vocabulary");
        // Added tokens are stored as their names, unmapped, and replace any vocab.json piece for
        // the same id.
        t.m_pieces[id] = std::string(key);
    }
    // Each special must equal one of the accepted names, and the error shows the first one;
    // noSpeech accepts two.
    const auto expect = [&](int id, std::initializer_list<std::string_view> names) {
        for (auto name : names)
            if (t.m_pieces[id] == name) return;
        throw Error(path + ": token " + std::to_string(id) + " should be " + std::string(*names.begin()) + ", not "
                                + t.m_pieces[id]);
    };
    expect(t.eot, {"<|endoftext|>"});
    expect(t.sot, {"<|startoftranscript|>"});
    expect(t.transcribe, {"<|transcribe|>"});
    expect(t.noSpeech, {"<|nocaptions|>", "<|nospeech|>"});
    expect(t.noTimestamps, {"<|notimestamps|>"});
    expect(t.timestampBegin, {"<|0.00|>"});
    return t;
}

std::optional<int> Tokenizer::languageToken(std::string_view code) const
{
    for (std::size_t i = 0; i < m_languages.size(); ++i)
        if (m_languages[i] == code) return sot + 1 + static_cast<int>(i);
    return std::nullopt;
}

const std::string& Tokenizer::languageCode(int token) const
{
    static const std::string none;
    const int index = token - sot - 1;
    // Ids outside the language range give a reference to a static empty string rather than
    // throwing.
    return index >= 0 && index < languageCount() ? m_languages[index] : none;
}

std::string Tokenizer::decode(std::span<const int> ids) const
{
    std::string bytes;
    for (int id : ids)
        if (id >= 0 && id < timestampBegin) bytes += m_pieces[id];
    return repairUtf8(bytes);
}

std::vector<int> Tokenizer::nonSpeechTokens() const
{
    std::vector<int> ids = multilingual ? std::vector<int>(std::begin(multilingualNonSpeech), std::end(multilingualNonSpeech))
                                                                            : std::vector<int>(std::begin(englishNonSpeech), std::end(englishNonSpeech));
    ids.insert(ids.end(), {sot, translate, transcribe, startOfLm, startOfPrevious, noSpeech});
    return ids;
}

}

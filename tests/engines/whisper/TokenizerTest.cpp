/*
 * Checks the whisper tokenizer against the fixture vocabularies: special token ids, language
 * tokens, timestamp tokens and decoding to UTF-8. Pieces are looked up by their vocab.json
 * spelling through vocabId. repairUtf8 is checked on its own against a table of valid and broken
 * byte sequences. Loading with a vocabulary size that does not match the files must throw Error.
 */
#include "WhisperTestSupport.h"

#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Whisper.h"

#include <gtest/gtest.h>
#include <simdjson.h>

using namespace whisper;
using namespace WhisperTest;

namespace {

// The id of a vocab.json entry, spelled in GPT-2's byte-to-character rendering.
int vocabId(const std::string& piece)
{
    // The parser and element are static, so vocab.json is parsed only once and the element stays
    // valid between calls. A piece that is not in the file makes the lookup throw.
    static simdjson::dom::parser parser;
    static simdjson::dom::element vocab = parser.load(data("vocab.json").string());
    return static_cast<int>(int64_t(vocab[piece]));
}

TEST(WhisperTokenizer, SpecialIdsOfBothMultilingualVocabularies)
{
    struct Case {
        std::string model;
        int vocabulary, translate, noSpeech, timestampBegin, languages;
        std::string lastLanguage;
    };
    // The two vocabularies differ by one language token. Every special id after the language
    // block, from translate onward, is therefore one higher in the 51,866-token case.
    for (const Case& c : {Case{"tiny-f32", 51865, 50358, 50362, 50364, 99, "su"},
                          Case{"turbo-f16", 51866, 50359, 50363, 50365, 100, "yue"}}) {
        SCOPED_TRACE(c.model);
        const Tokenizer t = Tokenizer::load(fixture(c.model), c.vocabulary);
        EXPECT_TRUE(t.multilingual);
        EXPECT_EQ(t.eot, 50257);
        EXPECT_EQ(t.sot, 50258);
        EXPECT_EQ(t.translate, c.translate);
        EXPECT_EQ(t.transcribe, c.translate + 1);
        EXPECT_EQ(t.startOfPrevious, c.translate + 3);
        EXPECT_EQ(t.noSpeech, c.noSpeech);
        EXPECT_EQ(t.noTimestamps, c.noSpeech + 1);
        EXPECT_EQ(t.timestampBegin, c.timestampBegin);
        EXPECT_EQ(t.languageCount(), c.languages);
        EXPECT_EQ(t.languageToken("en"), 50259);
        EXPECT_EQ(t.languageToken("es"), 50262);
        // Language tokens follow sot directly, so the last one is sot + languageCount.
        EXPECT_EQ(t.languageCode(50258 + c.languages), c.lastLanguage);
        EXPECT_EQ(t.languageToken("xx"), std::nullopt);
        EXPECT_EQ(t.decode(std::vector<int>{t.eot, t.noSpeech - 2}), "<|endoftext|><|startoflm|>");
    }
}

TEST(WhisperTokenizer, TimestampsStepByTwentyMillisecondsAndAreNotText)
{
    // data("") is the test-data folder itself, which holds the 51,865-token files.
    const Tokenizer t = Tokenizer::load(data(""), 51865);
    EXPECT_FALSE(t.isTimestamp(t.noTimestamps));
    EXPECT_TRUE(t.isTimestamp(t.timestampBegin));
    EXPECT_DOUBLE_EQ(t.timestampSeconds(t.timestampBegin), 0.0);
    EXPECT_DOUBLE_EQ(t.timestampSeconds(t.timestampBegin + 25), 0.5);
    EXPECT_DOUBLE_EQ(t.timestampSeconds(t.timestampBegin + 1500), 30.0);
    const std::vector<int> ids{t.timestampBegin, vocabId("ĠHello"), t.timestampBegin + 50};
    // The timestamp tokens on both sides add no text, so only the word's piece decodes.
    EXPECT_EQ(t.decode(ids), " Hello");
}

TEST(WhisperTokenizer, DecodesCharactersSplitAcrossTokensAndRepairsBrokenOnes)
{
    const Tokenizer t = Tokenizer::load(data(""), 51865);
    // "é" is C3 A9: two single-byte tokens, rendered "Ã" and "©" in vocab.json.
    EXPECT_EQ(t.decode(std::vector<int>{vocabId("Ġcaf"), vocabId("Ã"), vocabId("©")}), " café");
    // A lead byte followed by a byte that cannot continue it becomes one replacement character,
    // and decoding goes on with the next piece.
    EXPECT_EQ(t.decode(std::vector<int>{vocabId("Ã"), vocabId("Ġcaf")}), "\xef\xbf\xbd caf");
    // "日本" is E6 97 A5 E6 9C AC, here in pieces that cut through both characters.
    EXPECT_EQ(t.decode(std::vector<int>{vocabId("æĹ"), vocabId("¥"), vocabId("æľ"), vocabId("¬")}), "日本");
}

TEST(WhisperTokenizer, RepairsInvalidUtf8LikePythonReplace)
{
    struct Case {
        std::string bytes, text;
    };
    const std::string r = "\xef\xbf\xbd";
    for (const Case& c : {Case{"ok", "ok"}, Case{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                          Case{"a\xe6\x97", "a" + r},  // cut short at the end: one replacement
                          Case{"\x80x", r + "x"},  // stray continuation byte
                          Case{"\xe0\x80\x80", r + r + r},  // overlong
                          Case{"\xed\xa0\x80", r + r + r},  // surrogate
                          Case{"\xe6\x97" "A", r + "A"}, Case{"\xc0\xaf", r + r}, Case{"\xf5\x80", r + r}}) {
        EXPECT_EQ(repairUtf8(c.bytes), c.text) << c.text;
    }
}

TEST(WhisperTokenizer, RejectsFilesThatDoNotMatchTheVocabularySize)
{
    // Loading the 51,865-token files with another size, or the 51,866-token fixture with 51,865,
    // must throw.
    EXPECT_THROW(Tokenizer::load(data(""), 51866), Error);  // 51,865-token files for a large-v3 model
    EXPECT_THROW(Tokenizer::load(fixture("turbo-f16"), 51865), Error);
    EXPECT_THROW(Tokenizer::load(data(""), 52000), Error);
}

}

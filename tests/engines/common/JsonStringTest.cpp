// JSON strings of the engines' tools: a JSON reader gives back the text, and
// bytes that are not UTF-8 (a reply cut inside a character) still parse, as
// U+FFFD each.
#include "engines/common/JsonString.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace {
TEST(JsonString, ReadsBackAsTheTextWithBrokenBytesReplaced)
{
    // U+FFFD encoded as UTF-8, which is what each byte that cannot be decoded reads back as.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string expectedJson;
        std::string readBack;
    };
    // In the cut four-byte character, each of its three bytes becomes its own U+FFFD, not one
    // replacement for the whole sequence.
    const Case cases[] = {
        {"plain", "Hello", "\"Hello\"", "Hello"},
        {"quote and backslash", "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"", "say \"hi\" \\ bye"},
        {"control characters", std::string("a\nb\tc\x01", 6), "\"a\\u000ab\\u0009c\\u0001\"",
         std::string("a\nb\tc\x01", 6)},
        {"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\"", std::string("a\0b", 3)},
        {"characters of two, three and four bytes", "é ☃ 🎉", "\"é ☃ 🎉\"", "é ☃ 🎉"},
        {"a four-byte character cut after three bytes", "ok \xF0\x9F\x8E", "\"ok \\ufffd\\ufffd\\ufffd\"",
         "ok " + replacement + replacement + replacement},
        {"a lone continuation byte", "a\x80z", "\"a\\ufffdz\"", "a" + replacement + "z"},
        {"a lead byte followed by no continuation", "\xC3(", "\"\\ufffd(\"", replacement + "("},
        {"a byte that begins no character", "\xFF", "\"\\ufffd\"", replacement},
    };
    simdjson::dom::parser parser;
    for (const Case& c : cases) {
        // Failures inside the loop are tagged with the case name.
        SCOPED_TRACE(c.name);
        const std::string json = engines::jsonString(c.text);
        EXPECT_EQ(json, c.expectedJson);
        std::string_view read;
        // simdjson rejects invalid UTF-8 and unescaped control characters, so a successful parse
        // shows the output is valid JSON. read points into the parser's buffer, so it is copied
        // before the next parse.
        ASSERT_EQ(parser.parse(json).get_string().get(read), simdjson::SUCCESS);
        EXPECT_EQ(std::string(read), c.readBack);
    }
}
} // namespace

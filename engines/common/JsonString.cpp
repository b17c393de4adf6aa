/*
 * Writes text as a quoted JSON string. Each well-formed UTF-8 sequence is copied as it is, quote,
 * backslash and control bytes are escaped, and each byte that starts no complete sequence is
 * replaced with U+FFFD.
 */
#include "engines/common/JsonString.h"

#include <cstdint>
#include <cstdio>

namespace engines {
namespace {
// How many bytes the UTF-8 sequence that `lead` begins holds; 0 when it begins none.
std::size_t sequenceLength(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 0;
}
} // namespace

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = std::uint8_t(text[i]);
        const std::size_t length = sequenceLength(c);
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (std::uint8_t(text[i + k]) & 0xc0) == 0x80;
        if (!valid) {
            out += "\\ufffd";
            // Only the bad byte is skipped, so the next byte is examined afresh: a two-byte
            // sequence cut to its lead byte at the end of the text gives one U+FFFD.
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
        i += length;
    }
    return out + "\"";
}

} // namespace engines

/*
 * Text helpers for judging decoded windows. trimmed strips UTF-8 white space from both ends by
 * matching whole one-, two- and three-byte sequences, and compressionRatio measures repetition
 * with zlib.
 */
#include "engines/whisper/Text.h"

#include <zlib.h>

#include <vector>

namespace whisper {
namespace {

// The length of the white-space character that ends at `end` (backwards) or starts at `begin`, else 0.
std::size_t spaceLength(std::string_view text, std::size_t at)
{
    // Reads past the end yield 0, which matches no pattern, so lookahead near the end stays in
    // range.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned char c = byte(at);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
    if (c == 0xc2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xa0)) return 2;
    if (c == 0xe1 && byte(at + 1) == 0x9a && byte(at + 2) == 0x80) return 3;
    if (c == 0xe2 && byte(at + 1) == 0x80) {
        const unsigned char d = byte(at + 2);
        if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
    }
    if (c == 0xe2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9f) return 3;
    if (c == 0xe3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
    return 0;
}

}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = spaceLength(text, 0);
        if (!length) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t length = 0;
        // A suffix counts only if a white-space sequence of exactly that length starts there, so
        // the tail of a longer character is never cut on its own.
        for (std::size_t back = 1; back <= 3 && back <= text.size() && !length; ++back)
            if (spaceLength(text, text.size() - back) == back) length = back;
        if (!length) break;
        text.remove_suffix(length);
    }
    return text;
}

double compressionRatio(std::string_view text)
{
    if (text.empty()) return 0.0;
    uLongf size = compressBound(text.size());
    std::vector<Bytef> buffer(size);
    compress2(buffer.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_DEFAULT_COMPRESSION);
    // compress2 sets size to the compressed length, so 1000 bytes that compress to 100 give 10.0.
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

}

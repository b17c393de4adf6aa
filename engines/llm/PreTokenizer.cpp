/*
 * Splits UTF-8 text into the pieces that byte-level BPE encodes, using ICU character classes, and
 * converts text to NFC. decode turns the bytes into code points, each with its byte range and
 * class. pieceLength tries the pattern's alternatives at one position in order, and splitForBpe
 * turns each match back into a slice of the input. The pieces are views into the caller's text and
 * live only as long as it does.
 */
#include "engines/llm/PreTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace llm {
namespace {
enum class Kind { letter, number, space, newline, other };

struct CodePoint {
    std::size_t begin;
    std::size_t end;
    Kind kind;
    UChar32 value;
};

// Line breaks are tested first, so they never count as plain white space. Negative values, which
// U8_NEXT gives for invalid bytes, count as symbols.
Kind kindOf(UChar32 c)
{
    if (c == '\r' || c == '\n')
        return Kind::newline;
    if (c < 0)
        return Kind::other;
    const auto category = U_GET_GC_MASK(c);
    if (category & U_GC_L_MASK)
        return Kind::letter;
    if (category & U_GC_N_MASK)
        return Kind::number;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
        return Kind::space;
    return Kind::other;
}

std::vector<CodePoint> decode(std::string_view text)
{
    std::vector<CodePoint> points;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = std::int32_t(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t begin = i;
        UChar32 c;
        // Advances i by at least one byte even on an invalid sequence, so the loop ends and the
        // byte ranges stay contiguous.
        U8_NEXT(bytes, i, length, c);
        points.push_back({std::size_t(begin), std::size_t(i), kindOf(c), c});
    }
    return points;
}

bool isSpace(const CodePoint& p)
{
    return p.kind == Kind::space || p.kind == Kind::newline;
}

// Handles ASCII only, which is enough because the contraction letters are all ASCII.
UChar32 lower(UChar32 c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Length in code points of the contraction at i, or 0.
std::size_t contraction(const std::vector<CodePoint>& p, std::size_t i)
{
    // For example, 'S gives 2 and 'll gives 3, while a lone apostrophe at the end gives 0.
    if (p[i].value != '\'' || i + 1 >= p.size())
        return 0;
    const UChar32 a = lower(p[i + 1].value);
    if (a == 's' || a == 't' || a == 'm' || a == 'd')
        return 2;
    if (i + 2 >= p.size())
        return 0;
    const UChar32 b = lower(p[i + 2].value);
    if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l'))
        return 3;
    return 0;
}

// Length in code points of the piece that starts at i, trying the pattern's
// alternatives in order.
std::size_t pieceLength(const std::vector<CodePoint>& p, std::size_t i)
{
    const std::size_t n = p.size();
    auto runOf = [&](std::size_t from, auto test) {
        std::size_t j = from;
        while (j < n && test(p[j]))
            ++j;
        return j;
    };
    auto isLetter = [](const CodePoint& c) { return c.kind == Kind::letter; };
    auto isOther = [](const CodePoint& c) { return c.kind == Kind::other; };

    if (std::size_t length = contraction(p, i))
        return length;
    if (p[i].kind == Kind::letter)
        return runOf(i, isLetter) - i;
    // Matches one character that is not a line break, digit or letter, followed by letters, so "
    // world" is a single piece.
    if (p[i].kind != Kind::newline && p[i].kind != Kind::number && i + 1 < n && p[i + 1].kind == Kind::letter)
        return runOf(i + 1, isLetter) - i;
    if (p[i].kind == Kind::number)
        return 1;
    // Only a literal space, not other white space, may lead a symbol run.
    const std::size_t symbolsFrom = p[i].value == ' ' && i + 1 < n && p[i + 1].kind == Kind::other ? i + 1 : i;
    if (p[symbolsFrom].kind == Kind::other) {
        const std::size_t end = runOf(runOf(symbolsFrom, isOther), [](const CodePoint& c) { return c.kind == Kind::newline; });
        return end - i;
    }
    // Only white space is left: p[i] is a space or a line break.
    const std::size_t end = runOf(i, isSpace);
    // Scans back to the last line break in the run and ends the piece just after it, so any spaces
    // after that break start the next piece.
    for (std::size_t j = end; j > i; --j) {
        if (p[j - 1].kind == Kind::newline)
            return j - i; // \s*[\r\n]+
    }
    // Otherwise, for "a   b" the run is three spaces: this piece takes two and " b" takes the last
    // one.
    if (end == n || end - i == 1)
        return end - i; // \s+(?!\S) up to the end, or the plain \s+ of a single space
    return end - 1 - i; // leave the last space to the word that follows
}
} // namespace

std::vector<std::string_view> splitForBpe(std::string_view text)
{
    const std::vector<CodePoint> points = decode(text);
    std::vector<std::string_view> pieces;
    // Every branch of pieceLength returns at least 1, so i always advances. Empty text gives no
    // pieces.
    for (std::size_t i = 0; i < points.size();) {
        const std::size_t length = pieceLength(points, i);
        const std::size_t begin = points[i].begin;
        const std::size_t end = points[i + length - 1].end;
        pieces.push_back(text.substr(begin, end - begin));
        i += length;
    }
    return pieces;
}

std::string normalizeNfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    // Text that is already normalized, and any ICU failure, both return an unchanged copy of the
    // input.
    if (U_FAILURE(status) || nfc->isNormalized(source, status))
        return std::string(text);
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

} // namespace llm

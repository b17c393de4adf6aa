#include "library/JsonOutliers.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {
// Far deeper than a meeting's own members go, far below the parser's limit.
constexpr int maxDepth = 64;

bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The index just after the string that opens at `at`.
size_t skipString(const char* json, size_t length, size_t at)
{
    for (size_t i = at + 1; i < length; ++i) {
        if (json[i] == '\\')
            ++i;
        else if (json[i] == '"')
            return i + 1;
    }
    return length;
}

// The index just after the array or object that opens at `at`, or `length`
// when it is not closed.
size_t skipContainer(const char* json, size_t length, size_t at)
{
    size_t open = 0;
    for (size_t i = at; i < length;) {
        const char c = json[i];
        if (c == '"') {
            i = skipString(json, length, i);
            continue;
        }
        if (c == '[' || c == '{') {
            ++open;
        } else if (c == ']' || c == '}') {
            if (--open == 0)
                return i + 1;
        }
        ++i;
    }
    return length;
}

bool fitsTheParser(std::string_view number)
{
    const char* first = number.data();
    const char* last = first + number.size();
    if (number.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t signedValue = 0;
        if (std::from_chars(first, last, signedValue).ec == std::errc())
            return true;
        std::uint64_t unsignedValue = 0;
        return std::from_chars(first, last, unsignedValue).ec == std::errc();
    }
    double value = 0;
    return std::from_chars(first, last, value).ec != std::errc::result_out_of_range;
}

void overwrite(char* json, size_t from, size_t to)
{
    std::memset(json + from, ' ', to - from);
    std::memcpy(json + from, "false", 5);
}
}

QByteArrayView JsonOutliers::withoutByteOrderMark(QByteArrayView json)
{
    return json.startsWith("\xEF\xBB\xBF") ? json.sliced(3) : json;
}

bool JsonOutliers::neutralize(char* json, size_t length)
{
    bool changed = false;
    int depth = 0;
    for (size_t i = 0; i < length;) {
        const char c = json[i];
        if (c == '"') {
            i = skipString(json, length, i);
        } else if (c == '[' || c == '{') {
            if (depth == maxDepth) {
                const size_t end = skipContainer(json, length, i);
                if (end == length)
                    return changed;  // not closed: the parser rejects the text anyway
                overwrite(json, i, end);
                changed = true;
                i = end;
            } else {
                ++depth;
                ++i;
            }
        } else if (c == ']' || c == '}') {
            --depth;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i;
            while (end < length && isNumberChar(json[end]))
                ++end;
            // Every outlying integer has 20 digits or more, so "false" fits.
            if (end - i >= 5 && !fitsTheParser(std::string_view(json + i, end - i))) {
                overwrite(json, i, end);
                changed = true;
            }
            i = end;
        } else {
            ++i;
        }
    }
    return changed;
}

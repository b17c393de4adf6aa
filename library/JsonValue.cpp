/*
 * Builds JSON values as a tree and writes them pretty-printed. Scalars are spelled once, at
 * construction: strings are quoted and escaped, and numbers take their shortest form. Arrays and
 * objects keep their children in vectors. write() recurses with a depth that sets the two-space
 * indents, and objects sort their members by key only when written.
 */
#include "library/JsonValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
void appendEscaped(QByteArray& out, const QByteArray& utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void indent(QByteArray& out, int depth)
{
    out.append(qsizetype(depth) * 2, ' ');
}
}

JsonValue::JsonValue(const QString& text) : m_kind(Kind::scalar)
{
    appendEscaped(m_scalar, text.toUtf8());
}

JsonValue::JsonValue(double number) : m_kind(Kind::scalar)
{
    if (!std::isfinite(number))
        number = 0;
    char digits[32];
    // Without a format, to_chars picks the shortest round-trip spelling, fixed or scientific, e.g.
    // 0.5 or 1e+21, and 32 bytes hold the longest of these.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    m_scalar = QByteArray(digits, end - digits);
}

JsonValue JsonValue::array() { return JsonValue(Kind::array); }
JsonValue JsonValue::object() { return JsonValue(Kind::object); }

JsonValue& JsonValue::append(JsonValue element)
{
    m_elements.push_back(std::move(element));
    return *this;
}

JsonValue& JsonValue::insert(QByteArray key, JsonValue value)
{
    m_members.push_back(Member{std::move(key), std::move(value)});
    return *this;
}

QByteArray JsonValue::toPrettyJson() const
{
    QByteArray out;
    write(out, 0);
    out += '\n';
    return out;
}

void JsonValue::write(QByteArray& out, int depth) const
{
    switch (m_kind) {
    case Kind::scalar:
        out += m_scalar;
        return;
    case Kind::array:
        // Empty containers stay on one line as [] or {}.
        if (m_elements.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < m_elements.size(); ++i) {
            indent(out, depth + 1);
            m_elements[i].write(out, depth + 1);
            // Every element but the last is followed by a comma before its newline, and each child
            // is indented one level deeper, at two spaces per level.
            out += i + 1 < m_elements.size() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += ']';
        return;
    case Kind::object:
        if (m_members.empty()) {
            out += "{}";
            return;
        }
        // Byte order of UTF-8 keys is code point order.
        std::vector<const Member*> sorted;
        sorted.reserve(m_members.size());
        for (const Member& member : m_members)
            sorted.push_back(&member);
        // Sorting pointers orders the members without copying them or changing the stored
        // insertion order.
        std::sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
        out += "{\n";
        for (size_t i = 0; i < sorted.size(); ++i) {
            indent(out, depth + 1);
            appendEscaped(out, sorted[i]->key);
            out += " : ";
            sorted[i]->value.write(out, depth + 1);
            out += i + 1 < sorted.size() ? ",\n" : "\n";
        }
        indent(out, depth);
        out += '}';
        return;
    }
}

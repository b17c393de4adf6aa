#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A JSON value built for writing. Objects keep their members in insertion order
// and write them sorted by key, at every level, so callers need not care about
// order; the output is pretty-printed with two-space indents.
class JsonValue {
public:
    JsonValue(const QString& text);
    // A number JSON cannot hold (NaN, infinities) is written as 0.
    JsonValue(double number);

    static JsonValue array();
    static JsonValue object();

    // For arrays.
    JsonValue& append(JsonValue element);
    // For objects; keys are not checked for repeats.
    JsonValue& insert(QByteArray key, JsonValue value);

    QByteArray toPrettyJson() const;

private:
    enum class Kind { scalar, array, object };
    struct Member;

    explicit JsonValue(Kind kind) : m_kind(kind) {}
    void write(QByteArray& out, int depth) const;

    Kind m_kind;
    QByteArray m_scalar;  // strings already quoted and escaped, numbers spelled
    std::vector<JsonValue> m_elements;
    std::vector<Member> m_members;
};

struct JsonValue::Member {
    QByteArray key;
    JsonValue value;
};

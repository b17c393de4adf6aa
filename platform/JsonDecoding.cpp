/*
 * Decodes JSON replies through typed accessors that throw `JsonDecodingError` naming the member at
 * fault. `parse` turns bytes into one value. The `required…` accessors go through `requiredValue`,
 * which tells an absent member (`keyNotFound`) from a null one (`valueNotFound`) before the type
 * is checked (`typeMismatch`). The `optional…` accessors take absent and null as nothing but still
 * throw on a wrong type, and `lenientString` never throws. Each error's message is built once,
 * when it is constructed; `inside` builds a new error that carries an outer path.
 */
#include "platform/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

// An empty key gives an empty path, so `describe` speaks of the reply itself: `object(value, {})`
// on an array reads "The reply is not a JSON object."
QStringList pathTo(const QString& key)
{
    return key.isEmpty() ? QStringList() : QStringList{key};
}

// These names serve both as the error's expected type and as the word in its message.
const QString stringType = QStringLiteral("string");
const QString arrayType = QStringLiteral("array");
const QString objectType = QStringLiteral("object");
const QString numberType = QStringLiteral("number");

// The member `key`, which must be present and not null.
QJsonValue requiredValue(const QJsonObject& object, const QString& key, const QString& expectedType)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw JsonDecodingError::keyNotFound(key);
    if (value.isNull())
        throw JsonDecodingError::valueNotFound(key, expectedType);
    return value;
}

// Joins the path with dots inside curly quotes: {"data", "0"} gives “data.0”.
QString quoted(const QStringList& path)
{
    return u'“' + path.join(u'.') + u'”';
}

// What is wrong with the reply, in one sentence that names the member.
QString describe(JsonDecodingError::Kind kind, const QString& key, const QStringList& codingPath,
                 const QString& expectedType)
{
    switch (kind) {
    case JsonDecodingError::Kind::dataCorrupted:
        return QStringLiteral("The reply is not valid JSON.");
    case JsonDecodingError::Kind::keyNotFound:
        // The key is added after the path, so `keyNotFound("id").inside({"data"})` reads "The
        // reply has no “data.id”."
        return QStringLiteral("The reply has no %1.").arg(quoted(codingPath + QStringList{key}));
    case JsonDecodingError::Kind::valueNotFound:
        return codingPath.isEmpty() ? QStringLiteral("The reply is empty.")
                                    : QStringLiteral("The reply's %1 is empty.").arg(quoted(codingPath));
    case JsonDecodingError::Kind::typeMismatch:
        if (expectedType.isEmpty())
            return codingPath.isEmpty() ? QStringLiteral("The reply is not of the expected kind.")
                                        : QStringLiteral("The reply's %1 is not of the expected kind.").arg(quoted(codingPath));
        return codingPath.isEmpty()
                   ? QStringLiteral("The reply is not a JSON %1.").arg(expectedType)
                   : QStringLiteral("The reply's %1 is not a JSON %2.").arg(quoted(codingPath), expectedType);
    }
    // Reached only for a value outside the enumeration.
    return {};
}

}  // namespace

// The message is fixed here from the arguments, so a changed path needs a new error, which is why
// `inside` constructs one.
JsonDecodingError::JsonDecodingError(Kind kind, QString key, QStringList codingPath, QString expectedType,
                                     QString detail)
    : UserFacingError(describe(kind, key, codingPath, expectedType)),
      m_kind(kind),
      m_key(std::move(key)),
      m_codingPath(std::move(codingPath)),
      m_expectedType(std::move(expectedType)),
      m_detail(std::move(detail))
{
}

JsonDecodingError JsonDecodingError::dataCorrupted(QString detail)
{
    return {Kind::dataCorrupted, {}, {}, {}, std::move(detail)};
}

JsonDecodingError JsonDecodingError::keyNotFound(const QString& key)
{
    return {Kind::keyNotFound, key, {}, {}, {}};
}

JsonDecodingError JsonDecodingError::valueNotFound(const QString& key, QString expectedType)
{
    return {Kind::valueNotFound, key, pathTo(key), std::move(expectedType), {}};
}

JsonDecodingError JsonDecodingError::typeMismatch(const QString& key, QString expectedType)
{
    return {Kind::typeMismatch, key, pathTo(key), std::move(expectedType), {}};
}

// Keeps kind, key, expected type and detail; only the path grows, and the message is rebuilt from
// it.
JsonDecodingError JsonDecodingError::inside(const QStringList& outer) const
{
    return {m_kind, m_key, outer + m_codingPath, m_expectedType, m_detail};
}

namespace json {

QJsonValue parse(const QByteArray& bytes)
{
    // Wrapping lets scalars through too, as a JSON decoder accepts them at the top.
    QJsonParseError error;
    // Trailing input cannot slip through: "1,2" wraps to "[1,2]", a two-element array that the
    // size check below rejects.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]"), &error);
    // The offset is clamped at 0, so it never goes negative.
    if (error.error != QJsonParseError::NoError) {
        // The offset counts from the start of the caller's bytes, not the wrapper.
        throw JsonDecodingError::dataCorrupted(
            QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(std::max(0, error.offset - 1)));
    }
    // Empty input wraps to "[]", an empty array, and is refused as "no value".
    if (!document.isArray() || document.array().size() != 1)
        throw JsonDecodingError::dataCorrupted(QStringLiteral("no value"));
    return document.array().first();
}

// `what` names the value in the message and may be empty for the whole reply.
QJsonObject object(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        throw JsonDecodingError::typeMismatch(what, objectType);
    return value.toObject();
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = requiredValue(object, key, stringType);
    if (!value.isString())
        throw JsonDecodingError::typeMismatch(key, stringType);
    return value.toString();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = requiredValue(object, key, arrayType);
    if (!value.isArray())
        throw JsonDecodingError::typeMismatch(key, arrayType);
    return value.toArray();
}

double requiredNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = requiredValue(object, key, numberType);
    // Qt's JSON keeps every number, integer or not, as a double, so this accepts both.
    if (!value.isDouble())
        throw JsonDecodingError::typeMismatch(key, numberType);
    return value.toDouble();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Both absent and null count as missing; a member present with another type still throws.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw JsonDecodingError::typeMismatch(key, arrayType);
    return value.toArray();
}

QStringList requiredStringList(const QJsonObject& object, const QString& key)
{
    const QJsonArray elements = requiredArray(object, key);
    QStringList list;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (!elements[i].isString())
            throw JsonDecodingError::typeMismatch(QString::number(i), stringType).inside({key});
        list.append(elements[i].toString());
    }
    return list;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonDecodingError::typeMismatch(key, stringType);
    return value.toString();
}

std::optional<QString> lenientString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Any value that is not a string, including a number, gives nothing rather than an error.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace json

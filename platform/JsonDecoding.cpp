#include "platform/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {
const QString notInTheCorrectFormat = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");

QStringList pathTo(const QString& key)
{
    return key.isEmpty() ? QStringList() : QStringList{key};
}

const QString stringType = QStringLiteral("string");
const QString arrayType = QStringLiteral("array");
const QString objectType = QStringLiteral("object");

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

}  // namespace

JsonDecodingError JsonDecodingError::dataCorrupted(QString detail)
{
    JsonDecodingError error(Kind::dataCorrupted, notInTheCorrectFormat, {});
    error.m_detail = std::move(detail);
    return error;
}

JsonDecodingError JsonDecodingError::keyNotFound(const QString& key)
{
    return {Kind::keyNotFound, missing, key};
}

JsonDecodingError JsonDecodingError::valueNotFound(const QString& key, QString expectedType)
{
    JsonDecodingError error(Kind::valueNotFound, missing, key);
    error.m_codingPath = pathTo(key);
    error.m_expectedType = std::move(expectedType);
    return error;
}

JsonDecodingError JsonDecodingError::typeMismatch(const QString& key, QString expectedType)
{
    JsonDecodingError error(Kind::typeMismatch, notInTheCorrectFormat, key);
    error.m_codingPath = pathTo(key);
    error.m_expectedType = std::move(expectedType);
    return error;
}

JsonDecodingError JsonDecodingError::inside(const QStringList& outer) const
{
    JsonDecodingError error = *this;
    error.m_codingPath = outer + m_codingPath;
    return error;
}

namespace json {

QJsonValue parse(const QByteArray& bytes)
{
    // Wrapping lets scalars through too, as a JSON decoder accepts them at the top.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]"), &error);
    if (error.error != QJsonParseError::NoError) {
        // The offset counts from the start of the caller's bytes, not the wrapper.
        throw JsonDecodingError::dataCorrupted(
            QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(std::max(0, error.offset - 1)));
    }
    if (!document.isArray() || document.array().size() != 1)
        throw JsonDecodingError::dataCorrupted(QStringLiteral("no value"));
    return document.array().first();
}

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
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace json

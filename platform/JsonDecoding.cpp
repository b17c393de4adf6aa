#include "platform/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

JsonDecodingError JsonDecodingError::dataCorrupted()
{
    return {Kind::dataCorrupted, QStringLiteral("The data couldn’t be read because it isn’t in the correct format."), {}};
}

JsonDecodingError JsonDecodingError::keyNotFound(const QString& key)
{
    return {Kind::keyNotFound, QStringLiteral("The data couldn’t be read because it is missing."), key};
}

JsonDecodingError JsonDecodingError::typeMismatch(const QString& key)
{
    return {Kind::typeMismatch, QStringLiteral("The data couldn’t be read because it isn’t in the correct format."), key};
}

namespace json {

QJsonValue parse(const QByteArray& bytes)
{
    // Wrapping lets scalars through too, as a JSON decoder accepts them at the top.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw JsonDecodingError::dataCorrupted();
    return document.array().first();
}

QJsonObject object(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        throw JsonDecodingError::typeMismatch(what);
    return value.toObject();
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw JsonDecodingError::keyNotFound(key);
    if (!value.isString())
        throw JsonDecodingError::typeMismatch(key);
    return value.toString();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw JsonDecodingError::keyNotFound(key);
    if (!value.isArray())
        throw JsonDecodingError::typeMismatch(key);
    return value.toArray();
}

QStringList requiredStringList(const QJsonObject& object, const QString& key)
{
    QStringList list;
    for (const QJsonValue& element : requiredArray(object, key)) {
        if (!element.isString())
            throw JsonDecodingError::typeMismatch(key);
        list.append(element.toString());
    }
    return list;
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw JsonDecodingError::typeMismatch(key);
    return value.toString();
}

std::optional<QString> lenientString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace json

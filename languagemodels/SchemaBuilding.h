#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <initializer_list>

// Small builders for the JSON Schemas sent to the cloud models.
namespace schema {

inline QJsonArray strings(std::initializer_list<const char*> list)
{
    QJsonArray array;
    for (const char* text : list)
        array.append(QString::fromUtf8(text));
    return array;
}

inline QJsonObject typed(const QJsonValue& type)
{
    return {{QStringLiteral("type"), type}};
}

inline QJsonObject described(const QJsonValue& type, const char* description)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("description"), QString::fromUtf8(description)}};
}

inline QJsonObject arrayOf(const QJsonObject& items)
{
    return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

// A closed object: every listed property required, nothing else allowed.
inline QJsonObject closedObject(const QJsonObject& properties, const QJsonArray& required)
{
    return {
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), required},
        {QStringLiteral("additionalProperties"), false},
    };
}

}  // namespace schema

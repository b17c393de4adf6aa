#pragma once

#include "platform/UserFacingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// Why a reply could not be read as the record it should hold. The texts are the
// ones a user of any program on this desktop would see for unreadable data.
class JsonDecodingError : public UserFacingError {
public:
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch };

    static JsonDecodingError dataCorrupted();
    static JsonDecodingError keyNotFound(const QString& key);
    static JsonDecodingError typeMismatch(const QString& key);

    Kind kind() const noexcept { return m_kind; }
    // The member that was missing or of the wrong type; empty for corrupted data.
    const QString& key() const noexcept { return m_key; }

private:
    JsonDecodingError(Kind kind, QString message, QString key)
        : UserFacingError(std::move(message)), m_kind(kind), m_key(std::move(key)) {}
    Kind m_kind;
    QString m_key;
};

// Strict readers for decoding replies into records: each throws JsonDecodingError
// when the member is missing (required ones) or of the wrong type.
namespace json {

// The bytes as one JSON value of any type; throws dataCorrupted when they are not JSON.
QJsonValue parse(const QByteArray& bytes);
// The value as an object, else typeMismatch naming `what`.
QJsonObject object(const QJsonValue& value, const QString& what = {});
QString requiredString(const QJsonObject& object, const QString& key);
QStringList requiredStringList(const QJsonObject& object, const QString& key);
QJsonArray requiredArray(const QJsonObject& object, const QString& key);
// Absent or null gives nothing; another type throws typeMismatch.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
// Absent, null or any type but a string gives nothing.
std::optional<QString> lenientString(const QJsonObject& object, const QString& key);

}  // namespace json

#pragma once

#include "platform/UserFacingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// Why a reply could not be read as the record it should hold. The text says
// in one sentence what is wrong with the reply ("The reply has no “content”.");
// the coding path, expected type and parser detail let a caller say more.
class JsonDecodingError : public UserFacingError {
public:
    enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };

    // `detail` is the parser's own description of what is wrong, if any.
    static JsonDecodingError dataCorrupted(QString detail = {});
    // `key` is missing from the object at the coding path (the root here).
    static JsonDecodingError keyNotFound(const QString& key);
    // The member `key` (the root when empty) is null where `expectedType` is required.
    static JsonDecodingError valueNotFound(const QString& key, QString expectedType);
    // The member `key` (the root when empty) is not of `expectedType`.
    static JsonDecodingError typeMismatch(const QString& key, QString expectedType = {});

    Kind kind() const noexcept { return m_kind; }
    // The member that was missing or of the wrong type; empty for corrupted data.
    const QString& key() const noexcept { return m_key; }
    // The keys (array positions as decimal numbers) from the root to the failing
    // value; for keyNotFound, to the object that lacks the key.
    const QStringList& codingPath() const noexcept { return m_codingPath; }
    // "string", "array", "object"; empty when not known.
    const QString& expectedType() const noexcept { return m_expectedType; }
    const QString& detail() const noexcept { return m_detail; }

    // The same failure seen from `outer` levels further up.
    JsonDecodingError inside(const QStringList& outer) const;

private:
    JsonDecodingError(Kind kind, QString key, QStringList codingPath, QString expectedType, QString detail);
    Kind m_kind;
    QString m_key;
    QStringList m_codingPath;
    QString m_expectedType;
    QString m_detail;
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
double requiredNumber(const QJsonObject& object, const QString& key);
// Absent or null gives nothing; another type throws typeMismatch.
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
// Absent or null gives nothing; another type throws typeMismatch.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
// Absent, null or any type but a string gives nothing.
std::optional<QString> lenientString(const QJsonObject& object, const QString& key);

}  // namespace json

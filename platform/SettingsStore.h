#pragma once

#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>
#include <QStringList>

#include <optional>

// The user-defaults store: typed values under plain keys, kept in one JSON file
// ("mirvel/settings.json" in the XDG config folder) that is rewritten atomically
// on every change; a write that fails (a full disk) keeps the previous file whole
// and is logged, and the value stays in memory. A read never writes. Each typed
// read gives nothing when the key is absent or holds another type, so callers
// fall back to their default.
// Reads and writes are safe from any thread; `valueChanged` is emitted on the
// writing thread after the file was written.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    explicit SettingsStore(QString filePath, QObject* parent = nullptr);

    // The store of the running program (the standard user defaults).
    static SettingsStore& standard();

    const QString& filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    // Present only when the value is an array whose elements are all strings.
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QJsonObject> mapValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setMap(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

signals:
    void valueChanged(const QString& key);

private:
    QJsonValue value(const QString& key) const;
    void store(const QString& key, const QJsonValue& value);
    bool writeFile(const QJsonObject& values) const;

    const QString m_filePath;
    mutable QReadWriteLock m_lock;
    QJsonObject m_values;
};

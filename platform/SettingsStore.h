#pragma once

#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>
#include <QStringList>

#include <optional>

struct UserFolders;

// The user-defaults store: typed values under plain keys, kept in one JSON file
// ("mirvel/settings.json" in the XDG config folder) that is rewritten atomically
// on every change. A write that fails (a full disk) keeps the previous file
// whole, takes the value back to what the file holds, so every control shows
// what a restart would, and is published with its user text (`writeFailed`).
// A read never writes. Each typed read gives nothing when the key is absent or
// holds another type, so callers fall back to their default.
//
// A file that cannot be read or parsed is never overwritten: it is moved aside
// ("settings.json.unreadable-<date>-<time>" beside it), the store starts from
// the defaults, and `unreadableFile()` says so for the program to tell the
// user. When even the move fails the file is left alone and nothing is
// written during this run.
// Reads and writes are safe from any thread; `valueChanged` and `writeFailed`
// are emitted on the writing thread once the file was written or failed.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    // A settings file that could not be read when the store was made.
    struct UnreadableFile {
        QString path;
        // Where its bytes are now; empty when they could not be moved.
        QString keptAs;
        // The parser's or the system's own words.
        QString reason;
        // Where the parser stopped, from 1; nothing when the file was not JSON text at all.
        std::optional<int> line;
        std::optional<int> column;
    };

    explicit SettingsStore(QString filePath, QObject* parent = nullptr);

    // Where the program keeps its settings ("mirvel/settings.json" in the XDG
    // config folder). Only the program's entry point makes a store over it;
    // everything else is handed the store it reads.
    static QString standardFilePath(const UserFolders& folders);

    const QString& filePath() const { return m_filePath; }
    const std::optional<UnreadableFile>& unreadableFile() const { return m_unreadableFile; }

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
    // After every change, also one taken back because it could not be written.
    void valueChanged(const QString& key);
    // A change could not be written and was taken back; `message` tells the
    // user why ("There isn't enough free space …" for a full disk).
    void writeFailed(const QString& message);

private:
    void read();
    void keepAside(UnreadableFile unreadable);
    QJsonValue value(const QString& key) const;
    void store(const QString& key, const QJsonValue& value);
    // The user text of a failed write, or nothing when written.
    std::optional<QString> writeFile(const QJsonObject& values) const;

    const QString m_filePath;
    std::optional<UnreadableFile> m_unreadableFile;
    // False while an unreadable file could not be moved out of the way.
    bool m_writable = true;
    mutable QReadWriteLock m_lock;
    QJsonObject m_values;
};

/*
 * Keeps the settings as one JSON object, read from a file once at construction and rewritten whole
 * on each change. Getters take a read lock; every setter goes through store, which changes the
 * object and writes the file under the write lock, and undoes the change when the write fails. A
 * file that cannot be opened, parsed or read as an object is renamed aside with a timestamp, and
 * the store starts from the defaults; if that rename fails, writing is turned off, so the
 * unreadable bytes are never replaced.
 */
#include "platform/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/DiskSpace.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Line and column (from 1, in characters) of the character the parser stopped
// at; Qt's offset is in bytes of the UTF-8 text, just past that character.
std::pair<int, int> lineAndColumn(const QByteArray& text, qsizetype offset)
{
    const QByteArrayView before = QByteArrayView(text).first(std::clamp<qsizetype>(offset - 1, 0, text.size()));
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return {int(before.count('\n')) + 1, int(QString::fromUtf8(before.sliced(lineStart)).size()) + 1};
}
}

SettingsStore::SettingsStore(QString filePath, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath))
{
    read();
}

void SettingsStore::read()
{
    QFile file(m_filePath);
    // exists() is false for a dangling symlink, so isSymLink also counts that as a file to keep
    // aside rather than as a first run.
    if (!file.open(QIODevice::ReadOnly)) {
        // No file yet is the first run.
        if (QFileInfo::exists(m_filePath) || QFileInfo(m_filePath).isSymLink())
            keepAside({m_filePath, {}, file.errorString(), {}, {}});
        return;
    }
    const QByteArray contents = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
    if (error.error != QJsonParseError::NoError) {
        const auto [line, column] = lineAndColumn(contents, error.offset);
        keepAside({m_filePath, {}, error.errorString(), line, column});
    } else if (!document.isObject()) {
        //: Why the settings file could not be read: it is JSON, but not one object of settings
        keepAside({m_filePath, {}, QCoreApplication::translate("SettingsStore", "it holds no JSON object"), {}, {}});
    } else {
        // Only a parsed object is taken; anything else leaves m_values empty, so every getter
        // reports its key as unset.
        m_values = document.object();
    }
}

void SettingsStore::keepAside(UnreadableFile unreadable)
{
    // Its bytes may be the user's only copy of every choice made: moved, never rewritten.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = m_filePath + QStringLiteral(".unreadable-") + stamp;
    // A second unreadable file within the same second gets "-2", "-3" and so on, and a dangling
    // symlink counts as a taken name.
    for (int number = 2; QFileInfo::exists(keptAs) || QFileInfo(keptAs).isSymLink(); ++number)
        keptAs = m_filePath + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(number);
    // When the move fails the file stays where it is, writing is turned off so no later setter
    // overwrites it, and keptAs stays empty in the logged message.
    if (std::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(keptAs).constData()) == 0) {
        unreadable.keptAs = keptAs;
    } else {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        m_writable = false;
        Diagnostics::error(QStringLiteral("Settings"),
                           QStringLiteral("Couldn't move the unreadable %1 aside: %2").arg(m_filePath, reason));
    }
    Diagnostics::error(QStringLiteral("Settings"),
                       QStringLiteral("Couldn't read %1 (%2), started from the defaults; kept as %3")
                           .arg(m_filePath, unreadable.reason, unreadable.keptAs));
    m_unreadableFile = std::move(unreadable);
}

QString SettingsStore::standardFilePath(const UserFolders& folders)
{
    return folders.configuration + QStringLiteral("/mirvel/settings.json");
}

QJsonValue SettingsStore::value(const QString& key) const
{
    // Readers share the lock, so any thread can read while store waits for the write lock.
    QReadLocker lock(&m_lock);
    return m_values.value(key);
}

bool SettingsStore::contains(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return m_values.contains(key);
}

std::optional<bool> SettingsStore::boolValue(const QString& key) const
{
    const QJsonValue v = value(key);
    // A key of another JSON type reads as unset, just like a missing one.
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<double> SettingsStore::doubleValue(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<QString> SettingsStore::stringValue(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QStringList> SettingsStore::stringListValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : v.toArray()) {
        // One non-string element makes the whole list read as unset.
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QJsonObject> SettingsStore::mapValue(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}

void SettingsStore::setBool(const QString& key, bool v) { store(key, QJsonValue(v)); }
void SettingsStore::setDouble(const QString& key, double v) { store(key, QJsonValue(v)); }
void SettingsStore::setString(const QString& key, const QString& v) { store(key, QJsonValue(v)); }
void SettingsStore::setStringList(const QString& key, const QStringList& v) { store(key, QJsonArray::fromStringList(v)); }
void SettingsStore::setMap(const QString& key, const QJsonObject& v) { store(key, v); }
// Undefined is the removal marker that put in store understands.
void SettingsStore::remove(const QString& key) { store(key, QJsonValue(QJsonValue::Undefined)); }

void SettingsStore::store(const QString& key, const QJsonValue& v)
{
    std::optional<QString> failure;
    {
        QWriteLocker lock(&m_lock);
        // Undefined when the key was missing, so restoring it after a failed write removes the key
        // again.
        const QJsonValue previous = m_values.value(key);
        const auto put = [this, &key](const QJsonValue& value) {
            if (value.isUndefined())
                m_values.remove(key);
            else
                m_values.insert(key, value);
        };
        put(v);
        // Written under the lock so two writers can never leave an older whole file last.
        if (m_writable)
            failure = writeFile(m_values);
        // What the file holds is what the next start reads: the controls show that.
        if (failure)
            put(previous);
    }
    // Emitted after the lock is released, so slots can read the store; it also fires when a failed
    // write reverted the value, so controls show what the file holds.
    emit valueChanged(key);
    if (failure)
        emit writeFailed(*failure);
}

std::optional<QString> SettingsStore::writeFile(const QJsonObject& values) const
{
    // A failed write keeps the previous file whole: better one setting lost than all of them.
    const std::optional<AtomicFile::Failure> failure =
        AtomicFile::write(m_filePath, QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!failure)
        return std::nullopt;
    Diagnostics::error(QStringLiteral("Settings"), QStringLiteral("Couldn't write %1: %2").arg(m_filePath, failure->reason));
    // A full disk gets the disk-space wording for the settings folder instead of the system's
    // reason.
    if (DiskSpace::isNoSpaceError(failure->code))
        return DiskSpace::notEnoughSpaceText(QFileInfo(m_filePath).absolutePath());
    //: A setting could not be saved; %1 is the settings file, %2 the system's reason
    return QCoreApplication::translate("SettingsStore", "Mirvel couldn't write %1: %2.").arg(m_filePath, failure->reason);
}

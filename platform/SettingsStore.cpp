#include "platform/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

SettingsStore::SettingsStore(QString filePath, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath))
{
    QFile file(m_filePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject())
            m_values = document.object();
    }
}

SettingsStore& SettingsStore::standard()
{
    static SettingsStore* instance = [] {
        auto* store = new SettingsStore(Folders::configuration() + QStringLiteral("/mirvel/settings.json"));
        if (auto* app = QCoreApplication::instance())
            store->moveToThread(app->thread());
        return store;
    }();
    return *instance;
}

QJsonValue SettingsStore::value(const QString& key) const
{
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
void SettingsStore::remove(const QString& key) { store(key, QJsonValue(QJsonValue::Undefined)); }

void SettingsStore::store(const QString& key, const QJsonValue& v)
{
    {
        QWriteLocker lock(&m_lock);
        if (v.isUndefined())
            m_values.remove(key);
        else
            m_values.insert(key, v);
        // Written under the lock so two writers can never leave an older whole file last.
        writeFile(m_values);
    }
    emit valueChanged(key);
}

bool SettingsStore::writeFile(const QJsonObject& values) const
{
    // A failed write keeps the previous file whole: better one setting lost than all of them.
    const std::optional<QString> failure = AtomicFile::write(m_filePath, QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (failure)
        Diagnostics::error(QStringLiteral("Settings"), QStringLiteral("Couldn't write %1: %2").arg(m_filePath, *failure));
    return !failure;
}

/*
 * Exports this object's slots on the session bus under the freedesktop file manager path and name,
 * and unregisters both on destruction.
 */
#include "support/FakeFileManager.h"

#include <QDBusConnection>

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString path = QStringLiteral("/org/freedesktop/FileManager1");
}

FakeFileManager::FakeFileManager()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Short-circuits, so the name is claimed only once the bus connects and the object registers.
    m_registered = bus.isConnected() && bus.registerObject(path, this, QDBusConnection::ExportAllSlots)
                   && bus.registerService(service);
}

FakeFileManager::~FakeFileManager()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(service);
    bus.unregisterObject(path);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&)
{
    shown += uris;
}

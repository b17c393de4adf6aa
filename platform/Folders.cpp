#include "platform/Folders.h"

#include <QStandardPaths>

namespace {
QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}
}

QString Folders::applicationSupport() { return writable(QStandardPaths::GenericDataLocation); }
QString Folders::caches() { return writable(QStandardPaths::GenericCacheLocation); }
QString Folders::documents() { return writable(QStandardPaths::DocumentsLocation); }
QString Folders::configuration() { return writable(QStandardPaths::GenericConfigLocation); }

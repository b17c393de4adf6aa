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
// Qt reads the documents folder only from user-dirs.dirs; a session (or a test)
// that names it in the environment is obeyed first.
QString Folders::documents()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    return fromEnvironment.isEmpty() ? writable(QStandardPaths::DocumentsLocation) : fromEnvironment;
}
QString Folders::configuration() { return writable(QStandardPaths::GenericConfigLocation); }

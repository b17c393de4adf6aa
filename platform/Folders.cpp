#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace {
constexpr mode_t privateFolderMode = 0700;

QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

bool isFolder(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Takes away what others may do and nothing of the user's own: a folder the
// user made read-only stays read-only.
void keepFromOthers(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(path.constData(), &status) == 0 && (status.st_mode & 077) != 0)
        ::chmod(path.constData(), status.st_mode & 07700);
}
}

UserFolders UserFolders::ofThisSession()
{
    return {QDir::homePath(), writable(QStandardPaths::GenericDataLocation),
            writable(QStandardPaths::GenericCacheLocation), writable(QStandardPaths::GenericConfigLocation),
            Folders::documents()};
}

// Qt reads the documents folder only from user-dirs.dirs; a session (or a test)
// that names it in the environment is obeyed first.
QString Folders::documents()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    return fromEnvironment.isEmpty() ? writable(QStandardPaths::DocumentsLocation) : fromEnvironment;
}

std::error_code Folders::makePrivatePath(const QString& path)
{
    const QByteArray full = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    // Each folder from the top down; one that exists is passed without asking
    // for write access to its parent.
    for (qsizetype end = 1; end <= full.size(); ++end) {
        if (end < full.size() && full.at(end) != '/')
            continue;
        const QByteArray folder = full.left(end);
        if (isFolder(folder))
            continue;
        if (::mkdir(folder.constData(), privateFolderMode) != 0) {
            const int code = errno;
            if (code != EEXIST)
                return {code, std::generic_category()};
            // Made by another thread or process meanwhile, or a file in the way.
            if (!isFolder(folder))
                return {ENOTDIR, std::generic_category()};
        }
    }
    return {};
}

void Folders::preparePrivateFolders(const UserFolders& folders)
{
    for (const QString& home : {folders.data, folders.configuration, folders.cache})
        makePrivatePath(home);
    for (const QString& own :
         {folders.data + QStringLiteral("/Mirvel"), folders.configuration + QStringLiteral("/mirvel")}) {
        makePrivatePath(own);
        keepFromOthers(own);
    }
}

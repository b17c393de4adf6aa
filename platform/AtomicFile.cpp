#include "platform/AtomicFile.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// mkstemp fills its six X with these.
constexpr int temporarySuffixLength = 6;

// The temporary file of a write of `target`: hidden, and marked as a save, so
// no file a user keeps beside the target ("metadata.json.backup") ever has its
// form of name; the six letters or digits make it the write's own.
QString temporaryPrefix(const QFileInfo& target)
{
    return QLatin1Char('.') + target.fileName() + QStringLiteral(".saving-");
}

bool isTemporarySuffix(QStringView suffix)
{
    return suffix.size() == temporarySuffixLength && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
               return c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode()));
           });
}

AtomicFile::Failure failure(int code)
{
    return {code, QString::fromLocal8Bit(std::generic_category().message(code))};
}

// The permission bits of the file being replaced; a new file is the user's alone.
mode_t modeFor(const QByteArray& target)
{
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return 0600;
}
}

std::optional<AtomicFile::Failure> AtomicFile::write(const QString& path, QByteArrayView contents)
{
    const QByteArray target = QFile::encodeName(path);
    if (const std::error_code error = Folders::makePrivatePath(QFileInfo(path).absolutePath()))
        return failure(error.value());

    const QFileInfo targetInfo(path);
    QByteArray temporary = QFile::encodeName(targetInfo.dir().filePath(temporaryPrefix(targetInfo)))
                           + QByteArray(temporarySuffixLength, 'X');
    // mkstemp makes the file 0600, so no other user can open it before its mode is set.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failure(errno);
    const auto fail = [&temporary](int code, int openFd) {
        if (openFd >= 0)
            ::close(openFd);
        ::unlink(temporary.constData());
        return failure(code);
    };
    if (::fchmod(fd, modeFor(target)) != 0)
        return fail(errno, fd);
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t count = ::write(fd, contents.data() + written, size_t(contents.size() - written));
        if (count < 0 && errno != EINTR)
            return fail(errno, fd);
        if (count > 0)
            written += count;
    }
    // On disk before it takes the old file's place, or a crash could leave an empty file.
    if (::fdatasync(fd) != 0)
        return fail(errno, fd);
    if (::close(fd) != 0)
        return fail(errno, -1);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno, -1);
    return std::nullopt;
}

void AtomicFile::removeLeftovers(const QString& path, const QDateTime& writtenBefore)
{
    const QFileInfo target(path);
    const QString prefix = temporaryPrefix(target);
    QDir folder = target.dir();
    const QFileInfoList candidates =
        folder.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& candidate : candidates) {
        if (isTemporarySuffix(QStringView(candidate.fileName()).mid(prefix.size()))
            && candidate.lastModified() < writtenBefore)
            folder.remove(candidate.fileName());
    }
}

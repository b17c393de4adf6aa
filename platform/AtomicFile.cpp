#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// mkstemp fills its six X with these.
constexpr int temporarySuffixLength = 6;

bool isTemporarySuffix(QStringView suffix)
{
    return suffix.size() == temporarySuffixLength && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
               return c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode()));
           });
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::generic_category().message(code));
}
}

std::optional<QString> AtomicFile::write(const QString& path, QByteArrayView contents)
{
    const QByteArray target = QFile::encodeName(path);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(target.toStdString()).parent_path(), error);
    if (error)
        return QString::fromLocal8Bit(error.message());

    QByteArray temporary = target + '.' + QByteArray(temporarySuffixLength, 'X');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return systemReason(errno);
    const auto fail = [&temporary](int code, int openFd) {
        if (openFd >= 0)
            ::close(openFd);
        ::unlink(temporary.constData());
        return systemReason(code);
    };
    ::fchmod(fd, 0644);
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
    const QString prefix = target.fileName() + QLatin1Char('.');
    QDir folder = target.dir();
    const QFileInfoList candidates =
        folder.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& candidate : candidates) {
        if (isTemporarySuffix(QStringView(candidate.fileName()).mid(prefix.size()))
            && candidate.lastModified() < writtenBefore)
            folder.remove(candidate.fileName());
    }
}

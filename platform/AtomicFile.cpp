#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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

    QByteArray temporary = target + ".XXXXXX";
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

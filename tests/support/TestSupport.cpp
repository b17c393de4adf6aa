/*
 * Small file, event-loop and output helpers for tests. The file helpers throw std::runtime_error
 * on failure instead of returning a status, and temporaryRoot gives the folder TestMain sets in
 * MIRVEL_TEST_ROOT.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {
QString temporaryRoot()
{
    return qEnvironmentVariable("MIRVEL_TEST_ROOT");
}

int fileMode(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits: a
    // regular file with mode 0100644 gives 0644.
    return int(status.st_mode & 07777);
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray capturedStandardOutput(const std::function<void()>& action)
{
    QTemporaryFile capture;
    if (!capture.open())
        throw std::runtime_error("cannot make a capture file");
    // Flushing before each swap sends text buffered for the old target there and not into the
    // capture. It also makes the action's own text reach the file before it is read.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    action();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // fd 1 was duplicated onto the capture's descriptor and shares its file offset, which now sits
    // at the end, so it must rewind before reading.
    capture.seek(0);
    return capture.readAll();
}
}

/*
 * Keeps one process per library folder. It holds an exclusive flock on a lock file and listens on
 * a local socket beside it; both live in the runtime folder and are named from a digest of the
 * library path. The constructor listens only if it got the lock. Each connection to the socket is
 * itself the activation request and is closed at once. A process that cannot lock calls
 * activateRunning, which either connects to the socket or, if the lock frees in the meantime,
 * takes over and listens.
 */
#include "app/SingleInstance.h"

#include "platform/Diagnostics.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Socket paths are short (108 bytes), so the library is named by a digest.
QString runtimeName(const QString& library, const char* suffix)
{
    // Hashing the cleaned path gives every spelling of the same folder one name. 16 hex digits (64
    // bits of the digest) keep the path short.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(library).toUtf8(), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/mirvel-")
           + QString::fromLatin1(digest.toHex().left(16)) + QLatin1String(suffix);
}

constexpr int answerTimeoutMs = 5000;
}

QString SingleInstance::lockPath(const QString& library) { return runtimeName(library, ".lock"); }
QString SingleInstance::socketPath(const QString& library) { return runtimeName(library, ".socket"); }

SingleInstance::SingleInstance(const QString& library, QObject* parent) : QObject(parent), m_library(library)
{
    if (tryLock())
        listen();
}

bool SingleInstance::tryLock()
{
    // O_CREAT makes the file on first use. O_CLOEXEC keeps the descriptor, and with it the lock,
    // out of child processes.
    const int fd = ::open(QFile::encodeName(lockPath(m_library)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Diagnostics::error(QStringLiteral("app"),
                           QStringLiteral("Cannot open the instance lock %1: %2")
                               .arg(lockPath(m_library), QString::fromLocal8Bit(std::strerror(errno))));
        // If the lock file cannot be opened, this process still starts as primary without a lock;
        // m_unguarded keeps isPrimary true.
        m_unguarded = true;
        return true;
    }
    int locked;
    do {
        // Non-blocking, so a lock held elsewhere fails at once instead of waiting; an interrupted
        // call is retried.
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

SingleInstance::~SingleInstance()
{
    // Closing the descriptor releases the flock.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The socket of a Mirvel that crashed is still there; the lock says it is ours now.
    QLocalServer::removeServer(socketPath(m_library));
    if (!m_server->listen(socketPath(m_library))) {
        // The process stays primary; it just cannot be activated by later starts.
        Diagnostics::error(QStringLiteral("app"), QStringLiteral("Cannot listen for later starts: ") + m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection and emits one activation per connection; a connection
        // carries no data.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
            Diagnostics::info(QStringLiteral("app"), QStringLiteral("Another start asked for the window"));
            emit activationRequested();
        }
    });
}

void SingleInstance::stopAnswering()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::activateRunning(std::chrono::milliseconds patience)
{
    // The running Mirvel takes its lock a moment before it listens, and stops
    // listening a while before a quit frees the lock; being connected is the
    // request, so nothing waits on its event loop.
    const QDeadlineTimer deadline(patience);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath(m_library));
        // Each attempt waits for the remaining patience, clamped to 1–5000 ms: 12 s left waits 5
        // s, and 0.3 s left waits 300 ms.
        if (socket.waitForConnected(int(std::clamp<qint64>(deadline.remainingTime(), 1, answerTimeoutMs)))) {
            socket.disconnectFromServer();
            return true;
        }
        // A failed connect while the lock is free means the holder has ended, so this process
        // takes its place.
        if (tryLock()) {
            Diagnostics::info(QStringLiteral("app"), QStringLiteral("The Mirvel that was quitting has ended"));
            listen();
            return false;
        }
        QThread::msleep(50);
    }
    return false;
}

#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

// One Mirvel per library, since each process writes whole meetings from its
// own memory and two would erase each other's edits. The first start holds a
// lock in the runtime folder and listens beside it; a later start asks that
// one to come to the front and leaves. A Mirvel that is quitting stops
// listening but keeps the lock until its last engine thread ended, and a later
// start meanwhile waits for the lock and then runs in its place. The lock is an
// flock(2), which the system drops when its process ends however it ends, so a
// crash never leaves a lock that blocks the next start. A runtime folder that
// cannot be used never blocks a start either. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `library` names what one instance owns: the library folder.
    explicit SingleInstance(const QString& library, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one Mirvel of the library.
    bool isPrimary() const { return m_lockFd >= 0 || m_unguarded; }
    // From a later start: asks the running Mirvel to bring its window to the
    // front; true when it was asked. When that Mirvel is quitting instead, waits
    // until it has ended and takes the library (false, and isPrimary() true).
    // False with isPrimary() false when neither happened within `patience`.
    bool activateRunning(std::chrono::milliseconds patience = std::chrono::seconds(30));
    // The run is ending: later starts are no longer handed to this process,
    // which keeps the library's lock until it goes.
    void stopAnswering();

    // Where the lock and the socket of a library are kept.
    static QString lockPath(const QString& library);
    static QString socketPath(const QString& library);

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool tryLock();
    void listen();

    QString m_library;
    int m_lockFd = -1;
    bool m_unguarded = false;
    QLocalServer* m_server = nullptr;
};

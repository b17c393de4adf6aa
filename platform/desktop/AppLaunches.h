#pragma once

#include <QObject>
#include <QHash>
#include <QString>
#include <QTimer>

#include <optional>

// What identifies a running program on Linux.
struct ProcessIdentity {
    QString executableName;  // file name of the running executable
    QString appId;           // the Flatpak or desktop app id its session unit names; empty when none
    bool operator==(const ProcessIdentity&) const = default;
};

namespace ProcessInfo {
// The file name of the executable a process of this user runs; nothing when it
// is gone, has no executable (a kernel thread) or belongs to another user.
std::optional<QString> executableName(int pid);
// The identity of a process of this user; nothing when it is gone or belongs to another user.
std::optional<ProcessIdentity> identity(int pid);
// The app id in the text of /proc/<pid>/cgroup, from the unit that the desktop
// started the app in ("app-flatpak-com.slack.Slack-1234.scope" gives
// "com.slack.Slack", "app-gnome-teams\x2dfor\x2dlinux-5678.scope" gives
// "teams-for-linux", "app-org.gnome.Maps@a1b2.service" gives "org.gnome.Maps").
// Empty when the process runs in no app unit.
QString appIdFromCgroup(const QString& cgroupText);
}

// Reports the programs this user starts, by polling /proc: each process that
// was not there at the previous poll, or that runs another executable than
// then, is a launch. The processes already running
// when watching starts are not reported. Main thread; a process that ends
// before it is read is skipped silently.
class AppLaunchWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 1000;

    explicit AppLaunchWatcher(QObject* parent = nullptr);

    // Takes the current processes as known and starts polling; again is harmless.
    void start();
    void stop();
    bool isWatching() const { return m_timer.isActive(); }

signals:
    void launched(const ProcessIdentity& identity);

private:
    static QHash<int, QString> snapshot();
    void poll();

    QTimer m_timer;
    QHash<int, QString> m_known;  // executable name by process id
};

/*
 * Finds the processes this user starts and names them. Process ids come from /proc, and
 * `executableName` reads the exe link of a process this user owns. `identity` adds the app id from
 * that process's cgroup file. The watcher compares a map from id to executable name at each
 * one-second poll, and a pid missing from the map, or mapped to another name, is a launch.
 */
#include "platform/desktop/AppLaunches.h"

#include <QFile>
#include <QRegularExpression>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Plain system calls: this runs on the main thread every second for every process.
namespace {
QString processDir(int pid)
{
    return QStringLiteral("/proc/%1").arg(pid);
}

QList<int> currentProcesses()
{
    QList<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are wholly a positive number count, so "." and "self" fail the check.
        if (*end == '\0' && pid > 0)
            pids.append(static_cast<int>(pid));
    }
    closedir(proc);
    return pids;
}

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 KiB. A file that cannot be opened reads as empty, which gives no app id.
    return QString::fromUtf8(file.read(64 * 1024));
}

QString fileName(const char* path, ssize_t length)
{
    std::string_view target(path, static_cast<size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    // The link of a process whose executable was replaced or removed ends in " (deleted)".
    // Dropping that suffix keeps the name the same as it was before.
    if (target.ends_with(deleted))
        target.remove_suffix(deleted.size());
    const size_t slash = target.rfind('/');
    if (slash != std::string_view::npos)
        target.remove_prefix(slash + 1);
    return QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
}
}

// systemd writes a dash inside a name as "\x2d" (and other bytes alike).
QString unescapeUnitName(const QString& escaped)
{
    QByteArray bytes;
    const QByteArray utf8 = escaped.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        bool isHex = false;
        // Decodes "\xNN" only when two hex digits follow, so "teams\x2dfor" becomes "teams-for".
        const int value = i + 3 < utf8.size() && utf8[i] == '\\' && utf8[i + 1] == 'x'
                              ? utf8.mid(i + 2, 2).toInt(&isHex, 16)
                              : 0;
        if (isHex) {
            bytes.append(static_cast<char>(value));
            i += 3;
        } else {
            bytes.append(utf8[i]);
        }
    }
    return QString::fromUtf8(bytes);
}

QString ProcessInfo::appIdFromCgroup(const QString& cgroupText)
{
    // "app[-<launcher>]-<app id>-<random>.scope" or "app[-<launcher>]-<app id>[@<random>].service"
    static const QRegularExpression unit(QStringLiteral(R"((?:^|/)app-([^/]+)\.(scope|service)$)"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = unit.match(cgroupText);
    if (!match.hasMatch())
        return {};
    QString name = match.captured(1);
    const bool isScope = match.captured(2) == QLatin1String("scope");
    // A service name drops its "@" suffix, and a scope name drops its last dash part, the random
    // number.
    if (!isScope)
        name = name.section(QLatin1Char('@'), 0, 0);
    QStringList parts = name.split(QLatin1Char('-'));
    if (isScope && parts.size() > 1)
        parts.removeLast();
    // The launcher part goes when more than one part is left, so "flatpak-com.slack.Slack-1234"
    // ends as "com.slack.Slack". Decoding comes after the split, so an id's "\x2d" dashes stay
    // whole.
    if (parts.size() > 1)
        parts.removeFirst();
    return unescapeUnitName(parts.join(QLatin1Char('-')));
}

std::optional<QString> ProcessInfo::executableName(int pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat info {};
    // Other users' processes are skipped by comparing the owner of their /proc folder with this
    // user.
    if (stat(dir.c_str(), &info) != 0 || info.st_uid != getuid())
        return std::nullopt;
    char target[PATH_MAX];
    // readlink adds no terminating NUL, so the length it returns bounds the name.
    const ssize_t length = readlink((dir + "/exe").c_str(), target, sizeof target);
    // Kernel threads and processes that are going away have no executable.
    if (length <= 0)
        return std::nullopt;
    return fileName(target, length);
}

std::optional<ProcessIdentity> ProcessInfo::identity(int pid)
{
    std::optional<QString> name = executableName(pid);
    if (!name)
        return std::nullopt;
    return ProcessIdentity{std::move(*name), appIdFromCgroup(readSmallFile(processDir(pid) + QStringLiteral("/cgroup")))};
}

AppLaunchWatcher::AppLaunchWatcher(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AppLaunchWatcher::poll);
}

void AppLaunchWatcher::start()
{
    if (m_timer.isActive())
        return;
    // The processes running now become known, so they are never reported as launches.
    m_known = snapshot();
    m_timer.start();
}

void AppLaunchWatcher::stop()
{
    m_timer.stop();
}

QHash<int, QString> AppLaunchWatcher::snapshot()
{
    QHash<int, QString> processes;
    for (int pid : currentProcesses()) {
        if (std::optional<QString> name = ProcessInfo::executableName(pid))
            processes.insert(pid, std::move(*name));
    }
    return processes;
}

void AppLaunchWatcher::poll()
{
    QHash<int, QString> now = snapshot();
    for (auto process = now.cbegin(); process != now.cend(); ++process) {
        // A known process that now runs another executable has exec'd: a launcher
        // script that replaces itself with the app counts as the app's launch.
        if (m_known.value(process.key()) == process.value())
            continue;
        // A pid absent from the previous poll looks up an empty name, so it counts as new. A
        // process that ended in between has no identity and is not reported.
        if (const std::optional<ProcessIdentity> identity = ProcessInfo::identity(process.key()))
            emit launched(*identity);
    }
    m_known = std::move(now);
}

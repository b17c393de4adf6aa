#include "platform/desktop/AppLaunches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {
QString processDir(int pid)
{
    return QStringLiteral("/proc/%1").arg(pid);
}

QList<int> currentProcesses()
{
    QList<int> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const int pid = entry.toInt(&isNumber);
        if (isNumber)
            pids.append(pid);
    }
    return pids;
}

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

QString executableFileName(const QString& processDir)
{
    QString target = QFile::symLinkTarget(processDir + QStringLiteral("/exe"));
    target.remove(QStringLiteral(" (deleted)"));
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    return readSmallFile(processDir + QStringLiteral("/comm")).trimmed();
}
}

// systemd writes a dash inside a name as "\x2d" (and other bytes alike).
QString unescapeUnitName(const QString& escaped)
{
    QByteArray bytes;
    const QByteArray utf8 = escaped.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        bool isHex = false;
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
    if (!isScope)
        name = name.section(QLatin1Char('@'), 0, 0);
    QStringList parts = name.split(QLatin1Char('-'));
    if (isScope && parts.size() > 1)
        parts.removeLast();
    if (parts.size() > 1)
        parts.removeFirst();
    return unescapeUnitName(parts.join(QLatin1Char('-')));
}

std::optional<QString> ProcessInfo::executableName(int pid)
{
    const QString dir = processDir(pid);
    const QFileInfo info(dir);
    if (!info.exists() || info.ownerId() != getuid())
        return std::nullopt;
    QString name = executableFileName(dir);
    if (name.isEmpty())
        return std::nullopt;
    return name;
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
        if (const std::optional<ProcessIdentity> identity = ProcessInfo::identity(process.key()))
            emit launched(*identity);
    }
    m_known = std::move(now);
}

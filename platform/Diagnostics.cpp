/*
 * Writes each diagnostic line to two places: standard output, guarded by one mutex so lines from
 * different threads never interleave, and syslog, opened once on first use. print, info and error
 * go to both with their own prefix; trace goes to syslog only.
 */
#include "platform/Diagnostics.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
// Guards only standard output; syslog is called without this lock.
std::mutex outputMutex;

int syslogPriority(Diagnostics::Level level)
{
    switch (level) {
    case Diagnostics::Level::info: return LOG_INFO;
    case Diagnostics::Level::error: return LOG_ERR;
    case Diagnostics::Level::notice: return LOG_NOTICE;
    }
    // Reached only for a value outside the enum, which is then logged as a notice.
    return LOG_NOTICE;
}

void toSyslog(const QString& area, const QString& message, Diagnostics::Level level)
{
    static std::once_flag opened;
    // call_once opens the log exactly once, even when the first messages come from several threads
    // at the same time.
    std::call_once(opened, [] { openlog("com.mirvel.app", LOG_PID, LOG_USER); });
    const QByteArray category = area.toUtf8();
    const QByteArray text = message.toUtf8();
    syslog(syslogPriority(level), "[%s] %s", category.constData(), text.constData());
}

void toStandardOutput(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(outputMutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed on every line, so output piped to another process or a file appears at once.
    std::fflush(stdout);
}
}

void Diagnostics::print(const QString& area, const QString& message, Level level)
{
    toStandardOutput(QStringLiteral("[Mirvel.%1] %2").arg(area, message));
    toSyslog(area, message, level);
}

void Diagnostics::info(const QString& area, const QString& message)
{
    toStandardOutput(QStringLiteral("[Mirvel.%1] INFO: %2").arg(area, message));
    toSyslog(area, message, Level::info);
}

void Diagnostics::error(const QString& area, const QString& message)
{
    toStandardOutput(QStringLiteral("[Mirvel.%1] ERR: %2").arg(area, message));
    toSyslog(area, message, Level::error);
}

void Diagnostics::trace(const QString& area, const QString& message, Level level)
{
    toSyslog(area, message, level);
}

#include "views/common/FormatDuration.h"

#include <cmath>

QString formatDuration(double seconds)
{
    // NaN and values beyond the 64-bit range cannot come from two dates; they read as 0.
    const double truncated = std::trunc(seconds);
    const qint64 whole = truncated > 0 && truncated < 9.0e18 ? static_cast<qint64>(truncated) : 0;
    const qint64 minutes = (whole % 3600) / 60;
    const qint64 rest = whole % 60;
    if (whole < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString formatDuration(const QDateTime& from, const QDateTime& to)
{
    return formatDuration(from.msecsTo(to) / 1000.0);
}

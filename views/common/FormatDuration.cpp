#include "views/common/FormatDuration.h"

#include "library/TimeLabels.h"

#include <cmath>

QString formatDuration(double seconds)
{
    // NaN and values beyond the 64-bit range cannot come from two dates; they read as 0.
    const double truncated = std::trunc(seconds);
    const qint64 whole = truncated > 0 && truncated < 9.0e18 ? static_cast<qint64>(truncated) : 0;
    return formatWholeSeconds(whole);
}

QString formatDuration(const QDateTime& from, const QDateTime& to)
{
    return formatDuration(from.msecsTo(to) / 1000.0);
}

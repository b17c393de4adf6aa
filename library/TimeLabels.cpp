#include "library/TimeLabels.h"

#include <cmath>
#include <limits>

QString formatWholeSeconds(qint64 seconds)
{
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString formatTimestamp(double seconds)
{
    // Negatives and NaN fail this test alike and count as zero.
    const double clamped = seconds > 0 ? std::round(seconds) : 0.0;
    // Beyond what a 64-bit count holds (infinity included) the label saturates.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    return formatWholeSeconds(clamped < limit ? static_cast<qint64>(clamped) : std::numeric_limits<qint64>::max());
}

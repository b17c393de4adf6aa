/*
 * Pure helpers for a progress display: one turns elapsed time into a bar fraction and the seconds
 * left, the other turns seconds into a short label.
 */
#include "views/detail/ProgressEstimate.h"

#include <algorithm>
#include <cmath>

RemainingEstimate estimateRemaining(double elapsed, double expected, std::optional<double> fraction)
{
    elapsed = std::isnan(elapsed) ? 0 : std::max(0.0, elapsed);
    RemainingEstimate estimate;
    if (fraction && *fraction > 0.01) {
        estimate.fraction = std::min(*fraction, 0.99);
        // E.g. elapsed 30 s at fraction 0.25 gives 30 / 0.25 − 30 = 90 s left.
        estimate.seconds = elapsed / estimate.fraction - elapsed;
    } else {
        estimate.seconds = expected - elapsed;
        // With no positive expected total, the fraction stays 0 instead of dividing by zero.
        estimate.fraction = expected > 0 ? std::min(elapsed / expected, 0.99) : 0;
    }
    if (std::isnan(estimate.seconds) || estimate.seconds < 0)
        estimate.seconds = 0;
    return estimate;
}

QString formatRemaining(double seconds)
{
    const double rounded = std::round(seconds);
    // Non-positive, NaN or out-of-range values count as 0; e.g. 89.6 rounds to 90 and shows "1m
    // 30s".
    const long long whole = rounded > 0 && rounded < 9.0e18 ? static_cast<long long>(rounded) : 0;
    if (whole >= 60)
        return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1s").arg(whole);
}

#pragma once

#include <QDateTime>
#include <QString>

// A duration or running time: "m:ss" below one hour, "h:mm:ss" from one hour
// on, truncated toward zero; negative (and NaN) gives "0:00".
QString formatDuration(double seconds);
// The time from `from` to `to`, as above.
QString formatDuration(const QDateTime& from, const QDateTime& to);

#pragma once

#include <QString>
#include <QtGlobal>

// "m:ss" below one hour, "h:mm:ss" from one hour on (hours not wrapped at 24).
QString formatWholeSeconds(qint64 seconds);

// A time mark in notes: rounded to the nearest second (halves up); negative and
// NaN count as 0; values past the 64-bit range saturate.
QString formatTimestamp(double seconds);

#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// A date with its month abbreviated and no weekday, in the locale's own order
// ("Dec 10, 2025" in American English, "10. Dez. 2025" in German).
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());
// The same date in local time followed by the locale's short time to the
// minute ("Dec 10, 2025 9:00 AM").
QString abbreviatedDateTime(const QDateTime& moment, const QLocale& locale = QLocale());

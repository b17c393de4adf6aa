#pragma once

#include <QLocale>
#include <QString>

// Date and time patterns in the locale's own order, as Qt gives none of them:
// the long date without its weekday ("December 10, 2025", "10. Dezember 2025").
QString longDateFormat(const QLocale& locale);
// The locale's short time cut to the minute: some locales' short form keeps the seconds.
QString minutesTimeFormat(const QLocale& locale);

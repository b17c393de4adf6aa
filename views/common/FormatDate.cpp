#include "views/common/FormatDate.h"

#include "library/DateLabels.h"

namespace {
// The long date with the month's short name: Qt offers no medium date style of its own.
QString abbreviatedDateFormat(const QLocale& locale)
{
    return longDateFormat(locale).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
}
}

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, abbreviatedDateFormat(locale));
}

QString abbreviatedDateTime(const QDateTime& moment, const QLocale& locale)
{
    const QDateTime local = moment.toLocalTime();
    return abbreviatedDate(local.date(), locale) + QLatin1Char(' ') + locale.toString(local.time(), minutesTimeFormat(locale));
}

#include "views/common/FormatDate.h"

#include <QRegularExpression>

namespace {
// The locale's long date pattern without its weekday and with the month's
// short name: Qt offers no medium date style of its own.
QString abbreviatedDateFormat(const QLocale& locale)
{
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.\\s]*|[,\\s]*dddd"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The locale's short time, to the minute: some locales' short form keeps the seconds.
QString minutesTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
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

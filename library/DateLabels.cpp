/*
 * Removes the weekday and its separators from the locale's long date pattern ("dddd, MMMM d, yyyy"
 * becomes "MMMM d, yyyy") and the seconds from its short time.
 */
#include "library/DateLabels.h"

#include <QRegularExpression>

QString longDateFormat(const QLocale& locale)
{
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.\\s]*|[,\\s]*dddd"));
    return locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
}

QString minutesTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

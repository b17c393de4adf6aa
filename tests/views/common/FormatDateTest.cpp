/*
 * Checks that abbreviatedDate gives a short month name in each locale's own order and punctuation,
 * and that abbreviatedDateTime adds a time that stops at the minute.
 */
#include "views/common/FormatDate.h"

#include <gtest/gtest.h>

// The row and the detail headers show a date like "Dec 10, 2025" in the
// user's own order and month names, never the numeric "12/10/25".
TEST(FormatDateTest, DatesHaveAnAbbreviatedMonthAndNoWeekday)
{
    // One fixed day, so the cases differ only in order, month name and punctuation.
    const QDate date(2025, 12, 10);
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* expected;
    } cases[] = {
        {QLocale::English, QLocale::UnitedStates, "Dec 10, 2025"},
        {QLocale::English, QLocale::UnitedKingdom, "10 Dec 2025"},
        {QLocale::German, QLocale::Germany, "10. Dez. 2025"},
        {QLocale::Spanish, QLocale::Spain, "10 de dic de 2025"},
        {QLocale::Japanese, QLocale::Japan, "2025年12月10日"},
    };
    for (const auto& c : cases) {
        const QLocale locale(c.language, c.territory);
        // The locale name goes into the failure message.
        EXPECT_EQ(abbreviatedDate(date, locale), QString::fromUtf8(c.expected)) << locale.name().toStdString();
    }
}

TEST(FormatDateTest, TimesStopAtTheMinute)
{
    // The moment is built in local time and then turned to UTC. The expected 9:05 holds only if
    // the function shows it in local time again, and the 7 seconds are dropped.
    const QDateTime moment = QDateTime(QDate(2025, 12, 10), QTime(9, 5, 7)).toUTC();
    EXPECT_EQ(abbreviatedDateTime(moment, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Dec 10, 2025 9:05 AM"));
    // The C locale gives day-month-year order and a 24-hour clock.
    EXPECT_EQ(abbreviatedDateTime(moment, QLocale::c()), QStringLiteral("10 Dec 2025 09:05"));
}

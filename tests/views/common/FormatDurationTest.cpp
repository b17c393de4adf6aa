#include "library/Recording.h"
#include "support/TestSupport.h"
#include "views/common/FormatDuration.h"
#include "views/common/RunningTimeLabel.h"
#include "views/recordings/RecordingRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(FormatDurationTest, TruncatesAndSwitchesToHoursAtOneHour)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {59, "0:59"},       {59.9, "0:59"},          {61, "1:01"},
        {3599, "59:59"},   {3599.99, "59:59"}, {3600, "1:00:00"},       {3661, "1:01:01"},
        {45296, "12:34:56"}, {-0.5, "0:00"},   {-7200, "0:00"},         {std::nan(""), "0:00"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(expected)) << seconds;
}

TEST(FormatDurationTest, RunningTimeCountsFromTheStartAndNeverBelowZero)
{
    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-14T09:00:00Z"), Qt::ISODate);
    EXPECT_EQ(formatDuration(start, start.addSecs(3661)), QStringLiteral("1:01:01"));
    EXPECT_EQ(formatDuration(start, start.addMSecs(59'999)), QStringLiteral("0:59"));
    // The clock moved back: a start in the future shows no negative time.
    EXPECT_EQ(formatDuration(start.addSecs(30), start), QStringLiteral("0:00"));
    // The labels that tick start from the moment they are shown.
    EXPECT_EQ(RunningTimeLabel(QDateTime::currentDateTimeUtc().addSecs(-61), TextStyle::body).text(),
              QStringLiteral("1:01"));
}

TEST(FormatDurationTest, TheToolbarsRunningTimeTurnsWithTheListRows)
{
    Recording live;
    live.startedAt = QDateTime::currentDateTimeUtc().addMSecs(-900);
    RunningTimeLabel toolbar(live.startedAt, TextStyle::body);
    // Half-way through each of the next seconds of the meeting, both say the same.
    for (int second = 1; second <= 3; ++second) {
        const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(live.startedAt.addMSecs(second * 1000 + 500));
        TestSupport::pump(int(std::max<qint64>(wait, 0)));
        EXPECT_EQ(toolbar.text(), RecordingRow::liveElapsedText(live, QDateTime::currentDateTimeUtc())) << second;
    }
}

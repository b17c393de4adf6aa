/*
 * Checks two parts of the notes model. One is the clock labels formatTimestamp gives for counts of
 * seconds, including rounding, the step to an hours field, and negative, NaN or infinite input.
 * The other is that equality and qHash agree for TimeRange and MeetingNotes, so values that
 * compare equal also hash equal.
 */
#include "library/MeetingNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MeetingNotes, FormatTimestamp)
{
    const struct {
        double seconds;
        const char* label;
    } cases[] = {
        {0, "0:00"},          {7.4, "0:07"},        {59.5, "1:00"},       {605, "10:05"},
        {3599.49, "59:59"},   {3599.5, "1:00:00"},  {3725, "1:02:05"},    {90000, "25:00:00"},
        {-3, "0:00"},         {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
    };
    // The cases round to the nearest whole second before splitting the label. 59.5 becomes 60 and
    // shows as 1:00. 3599.49 stays 59:59, while 3599.5 becomes 3600 and gains an hours field.
    // Negative and non-finite input shows as 0:00.
    for (const auto& c : cases)
        EXPECT_EQ(formatTimestamp(c.seconds), QString::fromLatin1(c.label)) << c.seconds;

    // No label is defined beyond a 64-bit count of seconds, but there must be one.
    for (const double huge : {std::numeric_limits<double>::infinity(), 9223372036854775808.0, 1e300})
        EXPECT_FALSE(formatTimestamp(huge).isEmpty()) << huge;
}

TEST(MeetingNotes, EqualityAndHashAgree)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE((TimeRange{nan, 1}), (TimeRange{nan, 1}));
    // As doubles, zero and negative zero compare equal, so the hash must ignore the sign of zero
    // as well. NaN never equals itself, so a range holding it is unequal even to an identical
    // range.
    EXPECT_EQ((TimeRange{0.0, 1}), (TimeRange{-0.0, 1}));
    EXPECT_EQ(qHash(TimeRange{0.0, 1}), qHash(TimeRange{-0.0, 1}));

    MeetingNotes notes;
    notes.summary = QStringLiteral("Summary");
    notes.topics = {MeetingNotes::Topic{randomUuid(), QStringLiteral("Budget"), {}, TimeRange{0.0, 5}}};
    notes.actionItems = {MeetingNotes::ActionItem{}};
    MeetingNotes copy = notes;
    copy.topics[0].timeRange = TimeRange{-0.0, 5};
    EXPECT_EQ(copy, notes);
    EXPECT_EQ(qHash(copy, 11), qHash(notes, 11));

    // The original never sets keyTakeaways, so an explicitly empty list must count as a different,
    // present value.
    copy.keyTakeaways = QStringList();
    EXPECT_NE(copy, notes);
    EXPECT_NE(MeetingNotes::Topic(), MeetingNotes::Topic());  // fresh ids
}

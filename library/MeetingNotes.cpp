#include "library/MeetingNotes.h"

#include "library/ValueHash.h"

#include <cmath>
#include <cstdint>
#include <limits>

QString formatTimestamp(double seconds)
{
    // Negatives and NaN fail this test alike and count as zero.
    const double clamped = seconds > 0 ? std::round(seconds) : 0.0;
    // Beyond what a 64-bit count holds (infinity included) the label saturates.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    const qint64 whole = clamped < limit ? static_cast<qint64>(clamped) : std::numeric_limits<qint64>::max();
    const qint64 minutes = whole % 3600 / 60;
    const qint64 rest = whole % 60;
    if (whole < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

size_t qHash(const TimeRange& value, size_t seed) noexcept
{
    return ValueHash::number(value.end, ValueHash::number(value.start, seed));
}

size_t qHash(const MeetingNotes::Topic& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.title, value.bullets);
    return ValueHash::optional(value.timeRange, seed);
}

size_t qHash(const MeetingNotes::ActionItem& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.description);
    seed = ValueHash::optional(value.assignee, seed);
    seed = ValueHash::optional(value.due, seed);
    return ValueHash::optional(value.timeRange, seed);
}

size_t qHash(const MeetingNotes& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.summary, value.topics, value.decisions, value.actionItems, value.openQuestions,
                      value.nextSteps, value.generatedAt, value.provider);
    seed = ValueHash::optional(value.keyTakeaways, seed);
    return ValueHash::optional(value.templateRaw, seed);
}

size_t qHash(const Critique& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.section, value.issue);
    return ValueHash::optional(value.suggestion, seed);
}

size_t qHash(const ClarificationQuestion& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.question, value.context);
    return ValueHash::optional(value.suggestedAnswer, seed);
}

size_t qHash(const ClarificationAnswer& value, size_t seed) noexcept
{
    return qHashMulti(seed, value.id, value.question, value.answer);
}

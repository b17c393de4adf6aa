/*
 * Hash functions for the notes and refinement value types, so that they can key Qt hash
 * containers. Each one folds every field of its type into the seed in turn, passing optionals
 * through ValueHash::optional, so values that are equal under the defaulted operator== hash alike.
 */
#include "library/MeetingNotes.h"

#include "library/ValueHash.h"

size_t qHash(const TimeRange& value, size_t seed) noexcept
{
    // Folds start into the seed first, then folds end into that result.
    return ValueHash::number(value.end, ValueHash::number(value.start, seed));
}

size_t qHash(const MeetingNotes::Topic& value, size_t seed) noexcept
{
    // The id takes part, matching operator==. Two reads of the same topic carry different ids, so
    // they compare unequal and need not hash alike.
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

// All ten fields take part, the two optional ones last.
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

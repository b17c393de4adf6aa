#pragma once

#include "library/TimeLabels.h"
#include "platform/RandomUuid.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A span of meeting time in seconds from the start of the recording.
struct TimeRange {
    double start = 0;
    double end = 0;
    bool operator==(const TimeRange&) const = default;
};

// The generated notes of one meeting. Item ids live only in memory: every read
// from JSON gives new ones, so two reads of the same notes compare unequal.
struct MeetingNotes {
    struct Topic {
        QUuid id = randomUuid();
        QString title;
        QStringList bullets;
        std::optional<TimeRange> timeRange;
        bool operator==(const Topic&) const = default;
    };

    struct ActionItem {
        QUuid id = randomUuid();
        QString description;
        std::optional<QString> assignee;
        std::optional<QString> due;
        std::optional<TimeRange> timeRange;
        bool operator==(const ActionItem&) const = default;
    };

    QString summary;
    QList<Topic> topics;
    QStringList decisions;
    QList<ActionItem> actionItems;
    QStringList openQuestions;
    QStringList nextSteps;
    QDateTime generatedAt;
    QString provider;
    std::optional<QStringList> keyTakeaways;
    std::optional<QString> templateRaw;

    bool operator==(const MeetingNotes&) const = default;
};

// One reviewer finding on generated notes (refinement; never stored in a meeting).
struct Critique {
    QUuid id = randomUuid();
    QString section;
    QString issue;
    std::optional<QString> suggestion;
    bool operator==(const Critique&) const = default;
};

// One question put to the user during refinement.
struct ClarificationQuestion {
    QUuid id = randomUuid();
    QString question;
    QString context;
    std::optional<QString> suggestedAnswer;
    bool operator==(const ClarificationQuestion&) const = default;
};

// The user's answer to one question; `id` is the question's id.
struct ClarificationAnswer {
    QUuid id;
    QString question;
    QString answer;
    bool operator==(const ClarificationAnswer&) const = default;
};


size_t qHash(const TimeRange& value, size_t seed = 0) noexcept;
size_t qHash(const MeetingNotes::Topic& value, size_t seed = 0) noexcept;
size_t qHash(const MeetingNotes::ActionItem& value, size_t seed = 0) noexcept;
size_t qHash(const MeetingNotes& value, size_t seed = 0) noexcept;
size_t qHash(const Critique& value, size_t seed = 0) noexcept;
size_t qHash(const ClarificationQuestion& value, size_t seed = 0) noexcept;
size_t qHash(const ClarificationAnswer& value, size_t seed = 0) noexcept;

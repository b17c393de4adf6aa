#pragma once

#include "library/MeetingNotes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

// One timed piece of transcript; `speakerId` is the diarized speaker's label and
// the key into the meeting's speaker names. The id is never stored.
struct TranscriptSegment {
    QUuid id = randomUuid();
    QString text;
    double start = 0;
    double end = 0;
    std::optional<QString> speakerId;
    bool operator==(const TranscriptSegment&) const = default;
};

using SpeakerNames = QMap<QString, QString>;

// "Unknown" without an id; the name stored for the id when it is not empty; else the id.
QString speakerDisplayName(const std::optional<QString>& speakerId, const SpeakerNames& speakerNames);

// A run of consecutive segments that long-meeting notes summarise one at a time.
struct TranscriptChunk {
    QUuid id = randomUuid();
    QList<TranscriptSegment> segments;
    TimeRange timeRange;
    QString text;
    int indexLabel = 0;
    bool operator==(const TranscriptChunk&) const = default;

    // Cuts the segments into chunks of at least `targetSeconds`, never inside a
    // run of one labelled speaker; every segment lands in exactly one chunk.
    static QList<TranscriptChunk> chunks(const QList<TranscriptSegment>& segments,
                                         const SpeakerNames& speakerNames, double targetSeconds);

    // One line per run of one speaker: "<name>: <texts joined by blanks>".
    static QString render(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames);
};

size_t qHash(const TranscriptSegment& value, size_t seed = 0) noexcept;
size_t qHash(const TranscriptChunk& value, size_t seed = 0) noexcept;

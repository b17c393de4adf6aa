/*
 * Turns transcript segments into speaker-labelled text and cuts them into chunks for long-meeting
 * notes. chunks gathers segments into an open list and closes it through makeChunk once its span
 * reaches the target and the next segment starts at a speaker boundary. makeChunk renders the
 * chunk's text with render, which names each speaker run through speakerDisplayName. Both qHash
 * overloads hash every field the defaulted equality compares.
 */
#include "library/TranscriptSegment.h"

#include "library/ValueHash.h"

#include <utility>

QString speakerDisplayName(const std::optional<QString>& speakerId, const SpeakerNames& speakerNames)
{
    if (!speakerId)
        return QStringLiteral("Unknown");
    const auto found = speakerNames.constFind(*speakerId);
    if (found != speakerNames.cend() && !found->isEmpty())
        return *found;
    return *speakerId;
}

QString TranscriptChunk::render(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames)
{
    QString lines;
    for (qsizetype first = 0; first < segments.size();) {
        const std::optional<QString>& speaker = segments[first].speakerId;
        QString runText = segments[first].text;
        qsizetype next = first + 1;
        // Consecutive segments with equal optional speaker ids join one line; two absent ids count
        // as equal.
        for (; next < segments.size() && segments[next].speakerId == speaker; ++next)
            runText += QLatin1Char(' ') + segments[next].text;
        // Only a one-segment run with empty text is empty here, and it gets no line.
        if (!runText.isEmpty()) {
            if (!lines.isEmpty())
                lines += QLatin1Char('\n');
            lines += speakerDisplayName(speaker, speakerNames) + QLatin1String(": ") + runText;
        }
        first = next;
    }
    return lines;
}

namespace {
TranscriptChunk makeChunk(QList<TranscriptSegment> segments, const SpeakerNames& speakerNames, int indexLabel)
{
    TranscriptChunk chunk;
    // The list is never empty here: chunks calls this only with a non-empty open list.
    chunk.timeRange = TimeRange{segments.constFirst().start, segments.constLast().end};
    chunk.text = TranscriptChunk::render(segments, speakerNames);
    chunk.segments = std::move(segments);
    chunk.indexLabel = indexLabel;
    return chunk;
}

// A chunk may only end where the speaker changes or is unknown on either side.
bool isSpeakerBoundary(const TranscriptSegment& previous, const TranscriptSegment& next)
{
    return !previous.speakerId || !next.speakerId || *previous.speakerId != *next.speakerId;
}
}

QList<TranscriptChunk> TranscriptChunk::chunks(const QList<TranscriptSegment>& segments,
                                               const SpeakerNames& speakerNames, double targetSeconds)
{
    QList<TranscriptChunk> result;
    QList<TranscriptSegment> open;
    for (const TranscriptSegment& segment : segments) {
        // The span runs from the first start to the last end. With a target of 60, a list spanning
        // 0–65 closes only when the next segment's speaker differs or is unknown.
        if (!open.isEmpty() && open.constLast().end - open.constFirst().start >= targetSeconds
            && isSpeakerBoundary(open.constLast(), segment)) {
            // std::exchange hands over the segments and leaves the open list empty; index labels
            // count from 1.
            result.append(makeChunk(std::exchange(open, {}), speakerNames, int(result.size()) + 1));
        }
        open.append(segment);
    }
    if (!open.isEmpty())
        result.append(makeChunk(std::move(open), speakerNames, int(result.size()) + 1));
    return result;
}

size_t qHash(const TranscriptSegment& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.text);
    // ValueHash::number hashes 0.0 and -0.0 alike, as equality treats them.
    seed = ValueHash::number(value.end, ValueHash::number(value.start, seed));
    return ValueHash::optional(value.speakerId, seed);
}

size_t qHash(const TranscriptChunk& value, size_t seed) noexcept
{
    return qHashMulti(seed, value.id, value.segments, value.timeRange, value.text, value.indexLabel);
}

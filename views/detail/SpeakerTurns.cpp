/*
 * Turns diarized segments into what the transcript view shows: the speakers in order of first
 * appearance, runs of one speaker merged into paragraphs, and a colour per speaker picked by that
 * order. speakerColor takes the list speakerIds returns, so a speaker keeps its colour while no
 * new speaker appears before it.
 */
#include "views/detail/SpeakerTurns.h"

#include "library/TimeLabels.h"

#include <QSet>

#include <array>

QStringList speakerIds(const QList<TranscriptSegment>& segments)
{
    QStringList ids;
    QSet<QString> seen;
    for (const TranscriptSegment& segment : segments) {
        // The set makes each repeat check cheap, while the list keeps first-appearance order.
        if (segment.speakerId && !seen.contains(*segment.speakerId)) {
            seen.insert(*segment.speakerId);
            ids.append(*segment.speakerId);
        }
    }
    return ids;
}

QList<SpeakerTurn> buildTurns(const QList<TranscriptSegment>& segments)
{
    QList<SpeakerTurn> turns;
    for (const TranscriptSegment& segment : segments) {
        // Segments with ids A, A, none, none, B give three turns: A's two texts joined by a blank,
        // the two unlabelled texts, then B.
        if (!turns.isEmpty() && turns.last().speakerId == segment.speakerId) {
            turns.last().text += QLatin1Char(' ') + segment.text;
            continue;
        }
        turns.append({segment.id, segment.speakerId, formatTimestamp(segment.start), segment.text});
    }
    return turns;
}

QColor speakerColor(const std::optional<QString>& speakerId, const QStringList& ids, const QColor& fallback)
{
    // blue, purple, orange, pink, teal, indigo, green, red
    static const std::array<QColor, 8> palette{QColor(0x0a, 0x84, 0xff), QColor(0xaf, 0x52, 0xde),
                                               QColor(0xff, 0x95, 0x00), QColor(0xff, 0x2d, 0x55),
                                               QColor(0x30, 0xb0, 0xc7), QColor(0x58, 0x56, 0xd6),
                                               QColor(0x34, 0xc7, 0x59), QColor(0xff, 0x3b, 0x30)};
    if (!speakerId)
        return fallback;
    const qsizetype index = ids.indexOf(*speakerId);
    // The tenth speaker, index 9, gets 9 % 8 = 1, the second colour.
    return index < 0 ? fallback : palette[static_cast<size_t>(index) % palette.size()];
}

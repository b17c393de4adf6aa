/*
 * Helpers of the Recording value: whole-second spans, the media file name with its fallback, the
 * speaker-attributed transcript, speaker display names, and hashes. The Recording hash folds every
 * field in declaration order, with the enum cast to int and the speaker map folded entry by entry.
 */
#include "library/Recording.h"

#include "library/ValueHash.h"

#include <QCoreApplication>

#include <algorithm>

void Recording::setSpan(const QDateTime& start, const QDateTime& end)
{
    // The duration comes from the full span, not from the cut ends. Start 10:00:00.700 and end
    // 10:00:05.200 are 4500 ms apart, so endedAt is 10:00:04, although cutting the end would give
    // 10:00:05. An end before the start gives zero, so endedAt equals startedAt.
    const qint64 wholeSeconds = std::max<qint64>(start.msecsTo(end) / 1000, 0);
    startedAt = QDateTime::fromSecsSinceEpoch(start.toSecsSinceEpoch(), Qt::UTC);
    endedAt = startedAt.addSecs(wholeSeconds);
}

QString Recording::untitledTitle()
{
    //: Fallback title when no name was provided
    return QCoreApplication::translate("Recording", "Untitled meeting");
}

bool Recording::isBareFileName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'));
}

QString Recording::mediaFileName() const
{
    // A stored name that fails isBareFileName, such as "../x" or "a/b", is ignored in favour of
    // the default.
    const bool usable = mediaFilename && isBareFileName(*mediaFilename);
    return usable ? *mediaFilename : QStringLiteral("recording.mp4");
}

std::optional<QString> Recording::speakerAttributedTranscript() const
{
    // Three cases fall back to the plain transcript: no segments, no segment with a speaker, or a
    // render that comes out empty.
    if (!segments)
        return transcript;
    const bool anySpeaker = std::any_of(segments->cbegin(), segments->cend(),
                                        [](const TranscriptSegment& segment) { return segment.speakerId.has_value(); });
    if (!anySpeaker)
        return transcript;
    QString lines = TranscriptChunk::render(*segments, speakerNames.value_or(SpeakerNames()));
    if (lines.isEmpty())
        return transcript;
    return lines;
}

QString Recording::speakerDisplayName(const std::optional<QString>& speakerId) const
{
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide. An absent name map counts as empty.
    return ::speakerDisplayName(speakerId, speakerNames.value_or(SpeakerNames()));
}

size_t qHash(const ChatMessage& value, size_t seed) noexcept
{
    // The role is cast to int so that qHashMulti can take it. provider takes no part, which still
    // keeps equal messages hashing alike.
    return qHashMulti(seed, value.id, static_cast<int>(value.role), value.content, value.timestamp);
}

namespace {
size_t hashSpeakerNames(const SpeakerNames& names, size_t seed) noexcept
{
    // The map iterates in key order, so equal maps hash their entries alike.
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry)
        seed = qHashMulti(seed, entry.key(), entry.value());
    return seed;
}
}

size_t qHash(const Recording& value, size_t seed) noexcept
{
    seed = qHashMulti(seed, value.id, value.title, value.startedAt);
    seed = ValueHash::optional(value.endedAt, seed);
    seed = ValueHash::optional(value.transcript, seed);
    seed = ValueHash::optional(value.transcriptLanguage, seed);
    // TranscriptionSource and the speaker map need their own hashers; the source is hashed by its
    // int value.
    seed = ValueHash::optional(value.transcriptSource, seed,
                               [](TranscriptionSource source, size_t s) { return qHash(static_cast<int>(source), s); });
    seed = ValueHash::optional(value.chatHistory, seed);
    seed = ValueHash::optional(value.participants, seed);
    seed = ValueHash::optional(value.notes, seed);
    seed = ValueHash::optional(value.notesPrompt, seed);
    seed = ValueHash::optional(value.mediaFilename, seed);
    seed = ValueHash::optional(value.segments, seed);
    seed = ValueHash::optional(value.speakerNames, seed, hashSpeakerNames);
    seed = ValueHash::optional(value.userNotes, seed);
    return ValueHash::optional(value.userNotesLanguage, seed);
}

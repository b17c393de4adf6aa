/*
 * Tests how TranscriptChunk renders segments as speaker lines and splits them into chunks by a
 * target span in seconds. It also checks that TranscriptSegment equality ignores the sign of zero
 * but not the id or the speaker. render joins consecutive segments of one speaker id into "name:
 * text" lines, with lines separated by newlines. chunks closes a chunk only at a boundary after
 * the span from the chunk's first start has reached the target, and numbers chunks from 1. A
 * segment without a speaker can start a new chunk even after another unlabelled one, though render
 * joins such segments into one line.
 */
#include "LibraryTestData.h"

#include <gtest/gtest.h>

using namespace LibraryTestData;

namespace {
// Collects each chunk's time range so a whole split can be compared in one check.
QList<TimeRange> ranges(const QList<TranscriptChunk>& chunks)
{
    QList<TimeRange> result;
    for (const TranscriptChunk& chunk : chunks)
        result.append(chunk.timeRange);
    return result;
}

const QString A = QStringLiteral("A");
const QString B = QStringLiteral("B");
}

TEST(TranscriptChunk, Render)
{
    // Texts of a run are joined by one space and never trimmed, so an empty first text leaves two
    // spaces after the colon. A lone empty text renders nothing. Runs split on the speaker id, not
    // the display name.
    const struct {
        const char* name;
        QList<TranscriptSegment> segments;
        SpeakerNames names;
        QString expected;
    } cases[] = {
        {"no segments", {}, {}, ""},
        {"an empty first text keeps its blank", {segment("", 0, 1, A), segment("two words", 1, 2, A)}, {}, "A:  two words"},
        {"a single empty text renders nothing", {segment("", 0, 1, A)}, {}, ""},
        {"empty names render the id", {segment("Hi", 0, 1, A)}, {{A, ""}}, "A: Hi"},
        {"same display name, separate runs", {segment("Hi", 0, 1, A), segment("Yo", 1, 2, B)}, {{A, "Sam"}, {B, "Sam"}},
         "Sam: Hi\nSam: Yo"},
        {"texts are not trimmed", {segment(" a ", 0, 1), segment("b", 1, 2)}, {}, "Unknown:  a  b"},
        {"an absent id differs from a present one", {segment("x", 0, 1), segment("y", 1, 2, A), segment("z", 2, 3)}, {},
         "Unknown: x\nA: y\nUnknown: z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptChunk::render(c.segments, c.names), c.expected);
    }
}

TEST(TranscriptChunk, ChunksFollowTheWorkedExample)
{
    // With a target of 720, A's run passes 720 at "two" (ending at 750), but the chunk still takes
    // "three" and closes at 800 where the speaker changes. B's run from 800 to 1700 is longer than
    // the target yet stays whole, and the unlabelled segment starts a third chunk.
    const QList<TranscriptSegment> segments{segment("one", 0, 300, A),     segment("two", 300, 750, A),
                                            segment("three", 750, 800, A), segment("four", 800, 900, B),
                                            segment("five", 900, 1700, B), segment("six", 1700, 1710)};
    // Only A has a stored name, so B shows its id and the unlabelled segment shows Unknown.
    const QList<TranscriptChunk> chunks = TranscriptChunk::chunks(segments, {{A, "Ana"}}, 720);

    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(ranges(chunks), (QList<TimeRange>{{0, 800}, {800, 1700}, {1700, 1710}}));
    EXPECT_EQ(chunks[0].text, QStringLiteral("Ana: one two three"));
    EXPECT_EQ(chunks[1].text, QStringLiteral("B: four five"));
    EXPECT_EQ(chunks[2].text, QStringLiteral("Unknown: six"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chunks[i].indexLabel, i + 1);
    EXPECT_EQ(chunks[0].segments, segments.mid(0, 3));
    EXPECT_EQ(chunks[1].segments, segments.mid(3, 2));
    // Each chunk gets its own id.
    EXPECT_NE(chunks[0].id, chunks[1].id);
}

TEST(TranscriptChunk, ChunkBoundaries)
{
    // No segments give no chunks.
    EXPECT_TRUE(TranscriptChunk::chunks({}, {}, 720).isEmpty());

    const QList<TranscriptChunk> single = TranscriptChunk::chunks({segment("x", 3, 9)}, {}, 720);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].timeRange, (TimeRange{3, 9}));
    EXPECT_EQ(single[0].indexLabel, 1);

    const QList<TranscriptSegment> unlabelled{segment("a", 0, 1), segment("b", 1, 2), segment("c", 2, 3)};
    // With a target of 0 every boundary closes a chunk. Three unlabelled segments give three
    // chunks, while three segments of one speaker stay one chunk because no speaker change occurs.
    EXPECT_EQ(TranscriptChunk::chunks(unlabelled, {}, 0).size(), 3);

    const QList<TranscriptSegment> oneSpeaker{segment("a", 0, 1000, A), segment("b", 1000, 2000, A), segment("c", 2000, 3000, A)};
    EXPECT_EQ(TranscriptChunk::chunks(oneSpeaker, {}, 0).size(), 1);

    // A span exactly at the target closes before the next speaker, not before one more second of it.
    const QList<TranscriptSegment> exact{segment("a", 0, 720, A), segment("b", 720, 721, B), segment("c", 721, 722, B)};
    EXPECT_EQ(ranges(TranscriptChunk::chunks(exact, {}, 720)), (QList<TimeRange>{{0, 720}, {720, 722}}));
    // Gaps between segments count toward the span.
    const QList<TranscriptSegment> gap{segment("a", 0, 10), segment("b", 700, 730), segment("c", 900, 910)};
    // The span is counted from the chunk's first start: 0 to 730 reaches 720 only with b, even
    // though the segments' own lengths sum to 40.
    EXPECT_EQ(ranges(TranscriptChunk::chunks(gap, {}, 720)), (QList<TimeRange>{{0, 730}, {900, 910}}));
}

TEST(TranscriptSegment, EqualityAndHash)
{
    const TranscriptSegment original = segment("Hi", 0.0, 1, A);
    TranscriptSegment copy = original;
    copy.start = -0.0;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(qHash(copy, 3), qHash(original, 3));
    // segment gives each call a fresh id, so equal text and times still differ.
    EXPECT_NE(segment("Hi", 0, 1, A), segment("Hi", 0, 1, A));  // fresh ids

    TranscriptSegment withoutSpeaker = segment("Hi", 0, 1);
    // With the id copied over, the missing speaker alone makes the segments unequal.
    withoutSpeaker.id = original.id;
    EXPECT_NE(withoutSpeaker, original);
}

/*
 * Tests the Recording value type and RecordingStore paths. It checks that setSpan keeps whole
 * seconds that survive the JSON date round trip, and that speaker-attributed transcripts are built
 * from runs of segments with display names, falling back to the plain transcript. It also checks
 * the store's library, meeting and media paths, and that equality and hashing cover every field.
 * Recordings come from LibraryTestData's meeting and segment helpers. withSegments adds a fixed
 * plain transcript, so a fallback result can be told apart from a rendered one.
 */
#include "LibraryTestData.h"

#include "library/RecordingJson.h"
#include "library/RecordingStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace LibraryTestData;

namespace {
// Sets both a plain transcript and segments, so each case shows whether the rendered runs or the
// plain text came back.
Recording withSegments(QList<TranscriptSegment> segments, std::optional<SpeakerNames> names = std::nullopt)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    recording.transcript = QStringLiteral("plain transcript");
    recording.segments = std::move(segments);
    recording.speakerNames = std::move(names);
    return recording;
}

const QString S1 = QStringLiteral("S1");
const QString S2 = QStringLiteral("S2");
}

TEST(Recording, ASpanKeepsItsWholeSecondsThroughTheStoredDates)
{
    // The start sits 700 ms past a second. A 23300 ms span ends at 0:32:05.000 on the clock, while
    // a 29700 ms one would end at 0:32:11.400. Both must still keep whole seconds counted from the
    // start.
    const QDateTime start(QDate(2026, 12, 17), QTime(0, 31, 41, 700), Qt::UTC);
    // seconds is the whole seconds the span must keep: 23300 ms keeps 23, 999 ms keeps 0, and an
    // end 1500 ms before the start also gives 0.
    const struct {
        const char* name;
        qint64 milliseconds;
        qint64 seconds;
    } cases[] = {
        {"an imported 23.3-s file", 23300, 23},
        {"a 29.7-s recording", 29700, 29},
        {"a whole minute", 60000, 60},
        {"under a second", 999, 0},
        {"an end before the start", -1500, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        recording.setSpan(start, start.addMSecs(c.milliseconds));
        // An end is set in every case, even when the given end lies before the start.
        ASSERT_TRUE(recording.endedAt);
        EXPECT_EQ(recording.startedAt.msecsTo(*recording.endedAt), c.seconds * 1000);
        // What a restart reads back from "metadata.json".
        const QDateTime storedStart = RecordingJson::parseDate(RecordingJson::formatDate(recording.startedAt));
        const QDateTime storedEnd = RecordingJson::parseDate(RecordingJson::formatDate(*recording.endedAt));
        // Equality after formatDate then parseDate shows the stored format keeps all the precision
        // setSpan leaves, so the span read back is the same.
        EXPECT_EQ(storedStart, recording.startedAt);
        EXPECT_EQ(storedEnd, *recording.endedAt);
    }
}

TEST(Recording, SpeakerAttributedTranscript)
{
    // Each case pairs a recording with its expected rendering. Runs of one speaker id share a
    // line, and an empty stored name shows the id.
    const struct {
        const char* name;
        Recording recording;
        std::optional<QString> expected;
    } cases[] = {
        {"runs of speakers with a stored name",
         withSegments({segment("Hello", 0, 1, S1), segment("there", 1, 2, S1), segment("Yes", 2, 3, S2)},
                      SpeakerNames{{S1, "Host"}}),
         QStringLiteral("Host: Hello there\nS2: Yes")},
        {"a leading segment without speaker",
         withSegments({segment("Hi", 0, 1), segment("Hello", 1, 2, S1)}),
         QStringLiteral("Unknown: Hi\nS1: Hello")},
        {"no speaker at all keeps the transcript",
         withSegments({segment("Something else", 0, 1), segment("entirely", 1, 2)}),
         QStringLiteral("plain transcript")},
        {"a single empty labelled segment keeps the transcript",
         withSegments({segment("", 0, 1, S1)}), QStringLiteral("plain transcript")},
        {"two empty segments of one speaker give a blank",
         withSegments({segment("", 0, 1, S1), segment("", 1, 2, S1)}), QStringLiteral("S1:  ")},
        {"a speaker named with the empty text shows the id",
         withSegments({segment("Hi", 0, 1, S1)}, SpeakerNames{{S1, ""}}), QStringLiteral("S1: Hi")},
        {"no segments keeps the transcript", withSegments({}), QStringLiteral("plain transcript")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recording.speakerAttributedTranscript(), c.expected);
    }

    // A recording without a plain transcript gives nullopt, even once it has segments, so segments
    // alone never produce text.
    Recording untranscribed = meeting(QStringLiteral("Standup"));
    EXPECT_EQ(untranscribed.speakerAttributedTranscript(), std::nullopt);
    untranscribed.segments = QList<TranscriptSegment>{segment("Hi", 0, 1)};
    EXPECT_EQ(untranscribed.speakerAttributedTranscript(), std::nullopt);
}

TEST(Recording, SpeakerDisplayName)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    // A missing speaker id shows as "Unknown", and an id without a stored name shows as itself.
    EXPECT_EQ(recording.speakerDisplayName(std::nullopt), QStringLiteral("Unknown"));
    EXPECT_EQ(recording.speakerDisplayName(S1), S1);
    // Only an empty name falls back to the id; a name made of blanks is kept as stored.
    recording.speakerNames = SpeakerNames{{S1, QStringLiteral("  ")}, {S2, QString()}};
    EXPECT_EQ(recording.speakerDisplayName(S1), QStringLiteral("  "));
    EXPECT_EQ(recording.speakerDisplayName(S2), S2);
}

// The library is the folder "Mirvel/Recordings" in the data folder the store
// is handed, made by the store for the user alone; every path of a meeting is
// built from it.
TEST(Recording, FoldersAndMediaFile)
{
    UserFolders folders = TestSupport::folders();
    // A data folder that does not exist yet shows the store creates the whole path down to the
    // library.
    folders.data = TestSupport::temporaryRoot() + QStringLiteral("/handed/data");
    const RecordingStore store(folders);
    const QString root = folders.data + QStringLiteral("/Mirvel/Recordings");
    EXPECT_EQ(store.libraryFolder(), root);
    EXPECT_EQ(TestSupport::fileMode(root), 0700);

    Recording recording = meeting(QStringLiteral("Standup"));
    recording.id = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    // The folder name is the id in upper-case hex with dashes and no braces, whatever case the id
    // was written in.
    const QString folder = root + QStringLiteral("/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(store.folderPath(recording.id), folder);

    // Only a bare stored file name is used. An absent or empty name, "..", a path with folders or
    // an absolute path all give recording.mp4 inside the meeting folder.
    const struct {
        std::optional<QString> stored;
        QString file;
    } cases[] = {
        {std::nullopt, "recording.mp4"}, {"recording.m4a", "recording.m4a"}, {"talk.mov", "talk.mov"},
        {"", "recording.mp4"},           {"..", "recording.mp4"},            {"../x/recording.mp4", "recording.mp4"},
        {"/etc/passwd", "recording.mp4"},
    };
    for (const auto& c : cases) {
        recording.mediaFilename = c.stored;
        EXPECT_EQ(store.mediaPath(recording), folder + QLatin1Char('/') + c.file)
            << qPrintable(c.stored.value_or("(absent)"));
    }
}

TEST(Recording, EqualityAndHashCoverEveryField)
{
    Recording recording = meeting(QStringLiteral("Standup"));
    recording.segments = QList<TranscriptSegment>{segment("Hi", 0.0, 1)};
    recording.speakerNames = SpeakerNames{{S2, "Bo"}, {S1, "Ana"}};
    Recording copy = recording;
    (*copy.segments)[0].start = -0.0;
    copy.speakerNames = SpeakerNames{{S1, "Ana"}, {S2, "Bo"}};
    EXPECT_EQ(copy, recording);
    EXPECT_EQ(qHash(copy, 7), qHash(recording, 7));

    // An absent field and an empty one differ.
    Recording withEmpty = recording;
    withEmpty.participants = QStringList();
    EXPECT_NE(withEmpty, recording);
    EXPECT_NE(qHash(withEmpty), qHash(recording));
    Recording withEmptyNotes = recording;
    withEmptyNotes.userNotes = QString();
    EXPECT_NE(withEmptyNotes, withEmpty);
}

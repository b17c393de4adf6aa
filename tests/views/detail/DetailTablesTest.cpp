/*
 * Tests the detail screen's pure helpers from tables of inputs and exact outputs, and shows no
 * widget. It covers speaker turns with their colours and start labels, the remaining-time estimate
 * and its text, the participants summary and the editor's adding rule, the transcript language
 * menu labels, and the detail view's tab choice and media path.
 */
#include "library/RecordingStore.h"
#include "support/TestFolders.h"
#include "views/detail/ParticipantsEditor.h"
#include "views/detail/ParticipantsSummary.h"
#include "views/detail/ProgressEstimate.h"
#include "views/detail/RecordingDetailView.h"
#include "views/detail/SpeakerTurns.h"
#include "views/detail/TranscriptLanguageMenu.h"
#include "views/detail/TranscriptPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Every segment lasts one second, so turns and labels depend only on text, start and speaker.
TranscriptSegment segment(const QString& text, double start, std::optional<QString> speaker)
{
    TranscriptSegment value;
    value.text = text;
    value.start = start;
    value.end = start + 1;
    value.speakerId = std::move(speaker);
    return value;
}

// The colour given for segments with no colour of their own; the tests check when it comes back.
const QColor fallback(Qt::gray);

TEST(SpeakerTurnsTest, OnlyTheSpeakerSplitsTurnsAndEachSpeakerKeepsOneColour)
{
    const QList<TranscriptSegment> segments{segment("Hi", 0, "A"), segment("there.", 2, "A"), segment("Yes?", 5, "B"),
                                            segment("Later.", 605, "A"), segment("Much later.", 1205, "A")};
    // Speakers A, A, B, A, A give three turns. The two A segments after B merge although 600
    // seconds lie between them.
    const QList<SpeakerTurn> turns = buildTurns(segments);
    ASSERT_EQ(turns.size(), 3);
    EXPECT_EQ(turns[0].text, "Hi there.");
    // A merged turn takes the id of its first segment.
    EXPECT_EQ(turns[0].id, segments[0].id);
    EXPECT_EQ(turns[1].speakerId, "B");
    // Ten minutes of silence do not start a new turn.
    EXPECT_EQ(turns[2].text, "Later. Much later.");
    // The label comes from the turn's first segment: 605 seconds shows as 10:05.
    EXPECT_EQ(turns[2].startLabel, "10:05");
    const QStringList ids = speakerIds(segments);
    // Each speaker is listed once, although A has four segments.
    EXPECT_EQ(ids, (QStringList{"A", "B"}));
    EXPECT_EQ(speakerColor(turns[0].speakerId, ids, fallback), speakerColor(turns[2].speakerId, ids, fallback));
    EXPECT_NE(speakerColor("A", ids, fallback), speakerColor("B", ids, fallback));
}

TEST(SpeakerTurnsTest, UnlabelledSegmentsMergeAndGetNoChipOrColour)
{
    // A missing speaker and an empty one differ. The two nullopt segments merge, and the empty id
    // starts a turn of its own.
    const QList<TranscriptSegment> segments{segment("one", 0, std::nullopt), segment("two", 1, std::nullopt),
                                            segment("three", 2, QString())};
    const QList<SpeakerTurn> turns = buildTurns(segments);
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].text, "one two");
    // The empty id is a speaker like any other.
    EXPECT_EQ(speakerIds(segments), QStringList{QString()});
    // A speaker with no id, or an id not in the list, gets the fallback. The empty id is in the
    // list and gets a palette colour.
    EXPECT_EQ(speakerColor(std::nullopt, speakerIds(segments), fallback), fallback);
    EXPECT_NE(speakerColor(QString(), speakerIds(segments), fallback), fallback);
    EXPECT_EQ(speakerColor("stranger", speakerIds(segments), fallback), fallback);
}

TEST(SpeakerTurnsTest, TheNinthSpeakerSharesTheFirstOnesColour)
{
    QList<TranscriptSegment> segments;
    for (int index = 0; index < 9; ++index)
        segments.append(segment("x", index, QStringLiteral("S%1").arg(index)));
    const QStringList ids = speakerIds(segments);
    // With nine speakers the colours repeat after eight, so S8 shares S0's colour while S7 does
    // not.
    EXPECT_EQ(speakerColor("S8", ids, fallback), speakerColor("S0", ids, fallback));
    EXPECT_NE(speakerColor("S7", ids, fallback), speakerColor("S0", ids, fallback));
}

TEST(SpeakerTurnsTest, StartLabelsTakeTheNearestSecond)
{
    const struct {
        double start;
        const char* label;
    } cases[] = {{59.4, "0:59"}, {59.5, "1:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}, {-4, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(buildTurns({segment("x", c.start, "A")}).value(0).startLabel, c.label) << c.start;
}

TEST(ProgressEstimateTest, EngineFractionOrExpectedLength)
{
    // With a trusted engine fraction the bar follows it, capped at 0.99, and 30 s at half done
    // leaves 30 s. A tiny fraction such as 0.005, or none at all, falls back to elapsed over
    // expected: 30 of 120 gives 0.25 and 90 s left. Past the expected length the bar holds at 0.99
    // with 0 s left. No expected length gives 0 and 0, and a negative elapsed counts as zero.
    const struct {
        double elapsed;
        double expected;
        std::optional<double> fraction;
        double barFraction;
        double secondsLeft;
    } cases[] = {
        {30, 120, 0.5, 0.5, 30},
        {99, 120, 1.0, 0.99, 1},
        {30, 120, 0.005, 0.25, 90},  // too small to trust: from the length
        {30, 120, std::nullopt, 0.25, 90},
        {150, 120, std::nullopt, 0.99, 0},
        {30, 0, std::nullopt, 0, 0},
        {-20, 120, std::nullopt, 0, 120},  // a clock set back
    };
    for (const auto& c : cases) {
        const RemainingEstimate estimate = estimateRemaining(c.elapsed, c.expected, c.fraction);
        // Compared with a tolerance, as the results are floating point.
        EXPECT_NEAR(estimate.fraction, c.barFraction, 1e-9) << c.elapsed << " " << c.expected;
        EXPECT_NEAR(estimate.seconds, c.secondsLeft, 1e-6) << c.elapsed << " " << c.expected;
    }
}

TEST(ProgressEstimateTest, RemainingTimeText)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{59.4, "59s"}, {59.5, "1m 0s"}, {90, "1m 30s"}, {3600, "60m 0s"}, {-3, "0s"}, {NAN, "0s"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatRemaining(c.seconds), c.text) << c.seconds;
}

TEST(ParticipantsSummaryTest, NamesAsStoredUpToThreeThenACount)
{
    // No list and an empty list read alike. Up to three names are joined. More names show the
    // first two and a count of the rest, so five names give +3 more. A name like %2 comes out
    // unchanged.
    const struct {
        std::optional<QStringList> names;
        const char* text;
    } cases[] = {
        {std::nullopt, "Add participants"},
        {QStringList{}, "Add participants"},
        {QStringList{"Ana", "Bo", "Cy"}, "Ana, Bo, Cy"},
        {QStringList{"Ana", "Bo", "Cy", "Di"}, "Ana, Bo +2 more"},
        {QStringList{"Ana", "%2", "Cy", "Di", "Ed"}, "Ana, %2 +3 more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(participantsSummary(c.names), c.text);
}

TEST(ParticipantsEditorTest, AddingTrimsAndRefusesExactDuplicates)
{
    // Names are trimmed of spaces and tabs. A trimmed name already present is not added again, but
    // the match is case-sensitive, so ana joins Ana. A blank name gives nullopt instead of a list.
    EXPECT_EQ(ParticipantsEditor::withAdded({}, "  Ana \t"), QStringList{"Ana"});
    EXPECT_EQ(ParticipantsEditor::withAdded({"Ana"}, " Ana "), QStringList{"Ana"});
    EXPECT_EQ(ParticipantsEditor::withAdded({"Ana"}, "ana"), (QStringList{"Ana", "ana"}));
    EXPECT_EQ(ParticipantsEditor::withAdded({"Ana"}, " \t "), std::nullopt);
}

TEST(TranscriptLanguageMenuTest, LabelsAndCurrentRow)
{
    // A known code matches in any case and gives its native name and row. An unknown code is shown
    // upper-cased with no row. No language shows a dash.
    const struct {
        std::optional<QString> language;
        const char* label;
        std::optional<size_t> row;
    } cases[] = {
        {std::nullopt, "—", std::nullopt},
        {QStringLiteral("EN"), "English", 1},
        {QStringLiteral("pt"), "Português", 2},
        {QStringLiteral("zh-Hans"), "ZH-HANS", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptLanguageMenu::currentLabel(c.language), QString::fromUtf8(c.label));
        EXPECT_EQ(TranscriptLanguageMenu::currentRow(c.language), c.row);
    }
}

TEST(RecordingDetailViewTest, TabChoiceAndMediaFileNames)
{
    const RecordingStore store(TestSupport::folders());
    Recording recording;
    recording.id = QUuid::createUuid();
    // A meeting that has notes opens on the notes tab; one without opens on the transcript.
    EXPECT_EQ(RecordingDetailView::preferredTab(recording), RecordingDetailView::BottomTab::transcript);
    recording.notes = MeetingNotes();
    EXPECT_EQ(RecordingDetailView::preferredTab(recording), RecordingDetailView::BottomTab::notes);

    // With no stored file name the path is recording.mp4 in the meeting's folder.
    EXPECT_EQ(RecordingDetailView::mediaPath(store, recording), store.folderPath(recording.id) + "/recording.mp4");
    recording.mediaFilename = QStringLiteral("recording.m4a");
    EXPECT_EQ(RecordingDetailView::mediaPath(store, recording), store.folderPath(recording.id) + "/recording.m4a");
    // A parent step, an absolute path, the dot names and an empty name each give no path at all.
    for (const char* unsafe : {"../other/recording.mp4", "/etc/passwd", "..", ".", ""}) {
        recording.mediaFilename = QString::fromUtf8(unsafe);
        EXPECT_EQ(RecordingDetailView::mediaPath(store, recording), std::nullopt) << unsafe;
    }
}

TEST(TranscriptPanelLanguageTest, LanguageCodes)
{
    // Automatic detection has no code to pass on.
    EXPECT_EQ(TranscriptPanel::languageCode(TranscriptPanel::LanguageChoice::automatic), std::nullopt);
    EXPECT_EQ(TranscriptPanel::languageCode(TranscriptPanel::LanguageChoice::spanish), "es");
    EXPECT_EQ(TranscriptPanel::languageCode(TranscriptPanel::LanguageChoice::english), "en");
}
}

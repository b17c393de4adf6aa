/*
 * Tests DiarizationService: the speaker label it derives from a diarizer id, and how
 * assignSpeakers labels transcript segments from speaker turns. They also check that the same
 * samples diarize to the same turns twice, that preparing twice succeeds, and how loadSamples
 * decodes or rejects audio files. Helpers build one-segment transcripts, run a diarization to its
 * end, and turn a loading task's outcome into the samples or the DiarizationError it threw. Any
 * other exception is rethrown so the test fails.
 */
#include "support/TaskOutcome.h"

#include "ConversationGenerator.h"
#include "support/MediaInspection.h"
#include "support/TestSupport.h"
#include "transcription/DiarizationError.h"
#include "transcription/DiarizationService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace {

// Wraps a label as the optional that segment's speaker argument takes.
std::optional<QString> label(const QString& text) { return text; }

TranscriptSegment segment(double start, double end, std::optional<QString> speaker = std::nullopt)
{
    TranscriptSegment s;
    s.text = QStringLiteral("words");
    s.start = start;
    s.end = end;
    s.speakerId = std::move(speaker);
    return s;
}

// A fresh service for each call, so two calls share no diarizer.
QList<SpeakerSegment> diarize(std::vector<float> samples)
{
    DiarizationService service;
    return QCoro::waitFor(service.diarize(std::move(samples)));
}

// Loads through the worker pool; the error as DiarizationError when it throws.
std::variant<std::vector<float>, DiarizationError> load(const QString& path)
{
    std::vector<float> samples;
    // loadSamples is awaited inside a void task so outcomeOf can catch what it throws.
    auto loading = [&]() -> QCoro::Task<> { samples = co_await DiarizationService::loadSamples(path); };
    const TaskOutcome<void> outcome = outcomeOf(loading());
    if (auto typed = outcome.errorAs<DiarizationError>())
        return *typed;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return samples;
}

}

TEST(DiarizationServiceTest, SpeakerLabelKeepsTheDigitsOfTheDiarizerId)
{
    // Digits are kept in order and everything else dropped: "S2a3" gives "Speaker 23", and a
    // non-ASCII digit such as ٣ counts as one. An id with no digits, "alpha", stays as it is,
    // while the empty id gives "Speaker ?".
    const std::pair<QString, QString> cases[] = {
        {"1", "Speaker 1"},   {"speaker_0", "Speaker 0"}, {"S2a3", "Speaker 23"},
        {"", "Speaker ?"},    {"alpha", "alpha"},         {"spk٣", "Speaker ٣"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(speakerLabel(id), expected) << id.toStdString();
}

TEST(DiarizationServiceTest, AssignSpeakersTakesTheLargestOverlapElseTheNearestMidpoint)
{
    // The turn midpoints are 5, 11 and 30.5. 10.5–13 overlaps Speaker 2 by 1.5 and Speaker 1 by 0.
    // 9–11 overlaps the first two by 1 each, so the first wins. 12–16 only touches Speaker 2, and
    // its midpoint 14 is nearest 11. 9–9 has no length, and 9 is 2 from 11 but 4 from 5. 40.5 is
    // nearest 30.5.
    const QList<SpeakerSegment> speakers = {{"Speaker 1", 0, 10}, {"Speaker 2", 10, 12}, {"Speaker 3", 30, 31}};
    const struct {
        const char* name;
        TranscriptSegment transcript;
        QString expected;
    } cases[] = {
        {"mostly in the second", segment(10.5, 13), "Speaker 2"},
        {"equal overlap goes to the first in the list", segment(9, 11), "Speaker 1"},
        {"touching only, decided by the midpoint", segment(12, 16), "Speaker 2"},
        {"zero length inside one turn takes the nearest midpoint", segment(9, 9), "Speaker 2"},
        {"after the last turn", segment(40, 41), "Speaker 3"},
        {"an old label is replaced", segment(0, 1, label("Speaker 9")), "Speaker 1"},
    };
    for (const auto& c : cases) {
        const auto labelled = DiarizationService::assignSpeakers({c.transcript}, speakers);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled[0].speakerId, c.expected) << c.name;
        // Puts back the input's speaker so the comparison covers every other field.
        TranscriptSegment unchanged = labelled[0];
        unchanged.speakerId = c.transcript.speakerId;
        EXPECT_EQ(unchanged, c.transcript) << c.name << ": only the speaker may change";
    }
}

TEST(DiarizationServiceTest, AssignSpeakersWithoutSpeakersLeavesTheTranscriptAlone)
{
    const QList<TranscriptSegment> transcript = {segment(0, 1, label("Speaker 4")), segment(1, 2)};
    // With no turns, an existing label such as "Speaker 4" and a missing label both stay as they
    // are.
    EXPECT_EQ(DiarizationService::assignSpeakers(transcript, {}), transcript);
}

TEST(DiarizationServiceTest, TwoSpeakerConversationGetsTheSameLabelsEveryTime)
{
    // Gives samples plus reference turns, each with start, end and a speaker index.
    const auto conversation = conversation::generate(conversation::Case::twoAlternating, 7);
    QList<TranscriptSegment> transcript;
    for (const auto& turn : conversation.reference)
        transcript.append(segment(turn.start, turn.end));

    const QList<SpeakerSegment> first = diarize(conversation.samples);
    const auto labelled = DiarizationService::assignSpeakers(transcript, first);
    for (qsizetype i = 0; i < labelled.size(); ++i) {
        const int speaker = conversation.reference[std::size_t(i)].speaker;
        // The first voice heard is Speaker 1.
        EXPECT_EQ(labelled[i].speakerId, speaker == 0 ? "Speaker 1" : "Speaker 2") << "turn " << i;
    }
    // Turns must come back ordered by start time.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(), [](auto& a, auto& b) { return a.start < b.start; }));
    // A second transcription must keep each name the user gave on the same voice.
    EXPECT_EQ(diarize(conversation.samples), first);
}

TEST(DiarizationServiceTest, PreparingTwiceKeepsOneDiarizer)
{
    DiarizationService service;
    EXPECT_FALSE(outcomeOf(service.prepare()).error);
    EXPECT_FALSE(outcomeOf(service.prepare()).error);
    // Empty samples give no turns.
    EXPECT_TRUE(QCoro::waitFor(service.diarize({})).isEmpty());
}

TEST(DiarizationServiceTest, LoadsAnyAudioAsSixteenKilohertzMono)
{
    QTemporaryDir folder;
    const QString stereo = folder.filePath("stereo.wav");
    MediaInspection::makeMedia(stereo, {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000",
                                        "-ac", "2"});
    const auto loaded = load(stereo);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(loaded));
    const auto& samples = std::get<std::vector<float>>(loaded);
    // Two seconds at 16 kHz is 32000 samples, checked within 200.
    EXPECT_NEAR(double(samples.size()), 32000, 200);
    // The 440 Hz tone must still be present in the 16 kHz mono samples at about 0.125 amplitude,
    // within 0.02.
    EXPECT_NEAR(MediaInspection::toneAmplitude(samples, 16000, 440), 0.125, 0.02);
}

TEST(DiarizationServiceTest, UnreadableOrEmptyAudioFailsWithTheReason)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty.wav");
    // "-t 0" makes a valid file that holds no samples.
    MediaInspection::makeMedia(empty, {"-f", "lavfi", "-i", "anullsrc=sample_rate=16000", "-t", "0"});
    const QString text = folder.filePath("notes.wav");
    TestSupport::writeFile(text, "not audio at all");

    const auto emptyResult = load(empty);
    ASSERT_TRUE(std::holds_alternative<DiarizationError>(emptyResult));
    EXPECT_STREQ(std::get<DiarizationError>(emptyResult).what(),
                 "Couldn't read audio for diarization: empty or unreadable audio");

    // A text file with an audio name and a missing path must each fail as audioLoadFailed, with a
    // reason after the fixed prefix.
    for (const QString& path : {text, folder.filePath("missing.m4a")}) {
        const auto result = load(path);
        ASSERT_TRUE(std::holds_alternative<DiarizationError>(result)) << path.toStdString();
        const auto& error = std::get<DiarizationError>(result);
        EXPECT_EQ(error.kind(), DiarizationError::Kind::audioLoadFailed);
        EXPECT_TRUE(error.message().startsWith("Couldn't read audio for diarization: ")) << error.what();
        // The reason must add text after the prefix.
        EXPECT_GT(error.message().size(), QString("Couldn't read audio for diarization: ").size());
    }
}

/*
 * Checks how long transcripts are split into timed sections, noted one by one on a scripted base
 * engine, then merged. Each section request carries a section header and the terms set by earlier
 * sections. A final synthesis request gets the section notes as its transcript, and the
 * synthesized topics are then tagged with the time ranges of the sections they best match. When
 * synthesis fails the sections are merged without a model; when every section fails the run fails.
 * The fixture records each progress change as "message @fraction", or "absent" when there is no
 * message.
 */
#include "languagemodels/MapReduceNotesProvider.h"
#include "languagemodels/MapReduceProgress.h"
#include "languagemodels/NotesProviderError.h"
#include "support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace {

using Answer = std::variant<MeetingNotes, QString>;

// A small-context engine with scripted answers (notes, or a failure text), in
// call order, keeping every request it was given in the test's list.
class ScriptedEngine : public NotesProvider {
public:
    // The requests list lives in the test fixture, so the test can still inspect requests after
    // the provider owning this engine is gone.
    ScriptedEngine(std::deque<Answer> scripted, QList<NotesRequest>& seen) : answers(std::move(scripted)), requests(seen) {}
    std::deque<Answer> answers;
    QList<NotesRequest>& requests;

    QString providerName() const override { return QStringLiteral("Base"); }
    // Takes answers in call order. A string answer is thrown as a decode failure, and the request
    // is recorded before that throw happens.
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override
    {
        requests.append(request);
        auto answer = answers.front();
        answers.pop_front();
        if (auto* failure = std::get_if<QString>(&answer))
            throw NotesProviderError::decodeFailure(*failure);
        co_return std::get<MeetingNotes>(answer);
    }
};

// Every topic gets four bullets, so the synthesis transcript can show that only the first three
// are passed on.
MeetingNotes notes(const QString& summary, QStringList topics = {}, QStringList decisions = {})
{
    MeetingNotes made;
    made.summary = summary;
    for (const QString& title : topics) {
        MeetingNotes::Topic topic;
        topic.title = title;
        topic.bullets = {QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b3"), QStringLiteral("b4")};
        made.topics.append(topic);
    }
    made.decisions = decisions;
    made.provider = QStringLiteral("Base");
    return made;
}

// 25 one-minute segments, speakers alternating: sections 0:00–12:00, 12:00–24:00, 24:00–25:00.
QList<TranscriptSegment> meetingSegments()
{
    QList<TranscriptSegment> segments;
    for (int i = 0; i < 25; ++i)
        segments.append({{}, QStringLiteral("line %1").arg(i), i * 60.0, (i + 1) * 60.0,
                         QStringLiteral("Speaker %1").arg(i % 2 + 1)});
    return segments;
}

class MapReduceTest : public ::testing::Test {
protected:
    MapReduceTest()
    {
        // Every fraction change is recorded, so a progress step counts even when only the fraction
        // changes.
        QObject::connect(&progress, &MapReduceProgress::fractionChanged, [this] {
            steps.append(progress.message() ? QStringLiteral("%1 @%2").arg(*progress.message()).arg(*progress.fraction())
                                            : QStringLiteral("absent"));
        });
    }

    TaskOutcome<MeetingNotes> run(QList<TranscriptSegment> segments, std::optional<QString> custom = std::nullopt)
    {
        // Moves the scripted answers into the engine, so each run consumes the fixture's queue.
        auto base = std::make_unique<ScriptedEngine>(std::move(answers), requests);
        MapReduceNotesProvider provider(std::move(base), std::move(segments), {}, progress);
        NotesRequest request;
        request.transcript = QStringLiteral("whole transcript");
        request.customInstructions = custom;
        // A fixed language lets the test check that section requests keep the caller's language.
        request.language = QStringLiteral("es");
        return outcomeOf(provider.generateNotes(request));
    }

    std::deque<Answer> answers;
    QList<NotesRequest> requests;
    MapReduceProgress progress;
    QStringList steps;
};

TEST_F(MapReduceTest, SectionsThenSynthesisThenTimeTags)
{
    // Answers in order: section 1, a failure for section 2, section 3, then the synthesis.
    answers = {notes(QStringLiteral("S1"), {QStringLiteral("Budget"), QStringLiteral("X")}, {QStringLiteral("Ship")}),
               QStringLiteral("context window exceeded"),
               notes(QStringLiteral("S3"), {QStringLiteral("Quarterly budget review")}),
               notes(QStringLiteral("Whole"), {QStringLiteral("Budget review"), QStringLiteral("Budgets")})};
    const TaskOutcome<MeetingNotes> outcome = run(meetingSegments(), QStringLiteral(" \n "));
    ASSERT_TRUE(outcome.value);

    // With three sections, section i reports (i−1)/4 and synthesis 3/4. Tagging reports 0.98, and
    // progress is cleared before it and after it.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("absent"), QStringLiteral("Analyzing section 1 of 3… @0"),
                                  QStringLiteral("Analyzing section 2 of 3… @0.25"),
                                  QStringLiteral("Analyzing section 3 of 3… @0.5"),
                                  QStringLiteral("Synthesizing final notes from 3 sections… @0.75"),
                                  QStringLiteral("Tagging time ranges… @0.98"), QStringLiteral("absent")}));

    ASSERT_EQ(requests.size(), 4);
    // A blank custom prompt is dropped: the section header alone is the instruction.
    EXPECT_EQ(requests[0].customInstructions,
              QStringLiteral("=== MAP-REDUCE NOTE (section 1) ===\nThis is ONE section of a longer meeting (time range "
                             "0:00 – 12:00). Produce structured notes for THIS section only — don't summarize the whole "
                             "meeting, just what's said in this section."));
    // Section transcripts are rebuilt from the segments as "speaker: text" lines, not taken from
    // the whole transcript.
    EXPECT_TRUE(requests[0].transcript.startsWith(QStringLiteral("Speaker 1: line 0\nSpeaker 2: line 1\n")));
    EXPECT_EQ(requests[0].language, QStringLiteral("es"));
    // The failed second section adds no terms; the first one's topic titles are listed ("X" is too short).
    EXPECT_TRUE(requests[2].customInstructions->endsWith(QStringLiteral(
        "\n\nAlready established in earlier sections (do NOT re-explain these — use the terms as-is): Budget.")));
    // Failed section 2 is left out. Each section shows its decisions only when there are any, and
    // at most three bullets per topic.
    EXPECT_EQ(requests[3].transcript,
              QStringLiteral("--- SECTION 1 (0:00 – 12:00) ---\nSUMMARY: S1\nDECISIONS:\n- Ship\nTOPICS:\n- Budget\n"
                             "  • b1\n  • b2\n  • b3\n- X\n  • b1\n  • b2\n  • b3\n\n"
                             "--- SECTION 3 (24:00 – 25:00) ---\nSUMMARY: S3\nTOPICS:\n- Quarterly budget review\n"
                             "  • b1\n  • b2\n  • b3\n"));
    EXPECT_TRUE(requests[3].customInstructions->startsWith(QStringLiteral("=== MAP-REDUCE FINAL SYNTHESIS ===\n")));

    // "Budget review" overlaps "Quarterly budget review" (2/3) more than "Budget" (1/2); "Budgets" matches nothing.
    const MeetingNotes& result = *outcome.value;
    EXPECT_EQ(result.summary, QStringLiteral("Whole"));
    EXPECT_EQ(result.topics[0].timeRange, (TimeRange{1440, 1500}));
    EXPECT_FALSE(result.topics[1].timeRange.has_value());
}

TEST_F(MapReduceTest, FailedSynthesisMergesSectionsWithoutAModel)
{
    // Sections 1 and 2 succeed, section 3 and the synthesis fail, so the deterministic merge runs.
    answers = {notes(QStringLiteral("S1"), {QStringLiteral("A")}, {QStringLiteral("Ship it")}),
               notes(QStringLiteral("S2"), {QStringLiteral("B")}, {QStringLiteral("SHIP IT"), QStringLiteral("Hire")}),
               QStringLiteral("section failed"), QStringLiteral("reduce failed")};
    const TaskOutcome<MeetingNotes> outcome = run(meetingSegments());
    ASSERT_TRUE(outcome.value);
    const MeetingNotes& merged = *outcome.value;
    EXPECT_EQ(merged.provider, QStringLiteral("Base · merge"));
    // Summaries are prefixed with their section's range and joined with a blank line.
    EXPECT_EQ(merged.summary, QStringLiteral("[0:00 – 12:00] S1\n\n[12:00 – 24:00] S2"));
    // Decisions are deduplicated ignoring case: "SHIP IT" repeats "Ship it", so only "Hire" is
    // added.
    EXPECT_EQ(merged.decisions, (QStringList{QStringLiteral("Ship it"), QStringLiteral("Hire")}));
    ASSERT_EQ(merged.topics.size(), 2);
    // Topic B comes from section 2 and keeps its range, 12:00–24:00, which is seconds 720 to 1440.
    EXPECT_EQ(merged.topics[1].timeRange, (TimeRange{720, 1440}));
    EXPECT_EQ(steps.mid(steps.size() - 2),
              (QStringList{QStringLiteral("Merging sections deterministically… @0.95"), QStringLiteral("absent")}));
}

TEST_F(MapReduceTest, EverySectionFailingFailsTheRunAndKeepsTheLastProgress)
{
    // Notes with an empty summary count as a failed section, so all three sections fail and no
    // synthesis is attempted.
    answers = {QStringLiteral("a"), notes(QString()), QStringLiteral("c")};
    const TaskOutcome<MeetingNotes> outcome = run(meetingSegments());
    ASSERT_TRUE(outcome.errorAs<NotesProviderError>());
    EXPECT_STREQ(outcome.errorAs<NotesProviderError>()->what(),
                 "Could not parse notes JSON from the model: Every section failed to produce structured output (3 "
                 "chunks tried). Switch the notes engine to Cloud in Settings → Engines & Keys for this meeting.");
    // Progress is not cleared on failure, so the last section message stays.
    EXPECT_EQ(progress.message(), QStringLiteral("Analyzing section 3 of 3…"));
}

// Five minutes fit in one section, so the request passes to the base untouched, with its custom
// text untrimmed and no progress reported.
TEST_F(MapReduceTest, OneSectionGoesToTheBaseUnchanged)
{
    answers = {notes(QStringLiteral("Whole"))};
    const TaskOutcome<MeetingNotes> outcome = run(meetingSegments().mid(0, 5), QStringLiteral("  mine "));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(requests[0].transcript, QStringLiteral("whole transcript"));
    EXPECT_EQ(requests[0].customInstructions, QStringLiteral("  mine "));
    EXPECT_TRUE(steps.isEmpty());
}

TEST(MapReduceHelpers, TermsWordsAndPrompts)
{
    // Titles of 1 and 61 characters are dropped and 60 is kept. Assignees are added as terms, and
    // an action item with no assignee adds nothing.
    MeetingNotes section = notes(QString(), {QStringLiteral("X"), QString(61, u'a'), QString(60, u'b')});
    MeetingNotes::ActionItem item;
    item.assignee = QStringLiteral("Al");
    section.actionItems = {item, MeetingNotes::ActionItem{}};
    EXPECT_EQ(MapReduceNotesProvider::establishedTerms(section), (QStringList{QString(60, u'b'), QStringLiteral("Al")}));

    // Words are lowercased and split at characters that are not letters or digits. Words under
    // three characters ("el", "ok", "A", "B") are dropped.
    EXPECT_EQ(MapReduceNotesProvider::wordSet(QStringLiteral("Año-2024: el PLAN, ok")),
              (QSet<QString>{QStringLiteral("año"), QStringLiteral("2024"), QStringLiteral("plan")}));
    EXPECT_TRUE(MapReduceNotesProvider::wordSet(QStringLiteral("A/B")).isEmpty());

    // With no custom prompt the header is used alone; otherwise the trimmed custom text comes
    // first, then a blank line, then the header.
    EXPECT_EQ(MapReduceNotesProvider::combinePrompt(std::nullopt, QStringLiteral("X")), QStringLiteral("X"));
    EXPECT_EQ(MapReduceNotesProvider::combinePrompt(QStringLiteral("\n mine \n"), QStringLiteral("X")),
              QStringLiteral("mine\n\nX"));
}

}  // namespace

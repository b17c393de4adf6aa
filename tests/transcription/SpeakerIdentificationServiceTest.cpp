/*
 * Tests the speaker-naming helpers one at a time (the name filter, the reply parser, the
 * transcript excerpt, the question text and the name merge), then the whole identify flow driven
 * by a fake chat engine. Naming::run builds a factory that counts how often it is called and hands
 * out a FakeChat. FakeChat writes the transcript, history size and question it received into a
 * struct that the caller owns. Tests can therefore check both the Outcome and what was asked.
 * Flags passed to run stand in for a failing engine or a missing engine.
 */
#include "transcription/SpeakerIdentificationService.h"

#include <QCoroTask>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace SpeakerIdentificationService;

namespace {

// Builds a segment with only text and a diarization label, leaving timings at their defaults;
// std::nullopt stands for an unlabelled segment.
TranscriptSegment said(std::optional<QString> speaker, QString text)
{
    TranscriptSegment s;
    s.text = std::move(text);
    s.speakerId = std::move(speaker);
    return s;
}

// Answers every question with one fixed reply, or throws, and keeps what it was asked.
class FakeChat : public ChatProvider {
public:
    // history starts at -1 so a test can tell an engine that was never asked from one asked with
    // an empty history.
    struct Asked {
        QString transcript;
        qsizetype history = -1;
        QString question;
    };
    // asked is held by reference and must outlive the engine; in Naming it is a member of the same
    // object whose run makes the call.
    FakeChat(QString reply, bool fails, Asked& asked) : m_reply(std::move(reply)), m_fails(fails), m_asked(asked) {}

    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override
    {
        // The call is recorded before the possible throw, so a failing engine still shows what it
        // was asked.
        m_asked = {transcript, history.size(), question};
        // This message is the failure text the tests expect back in Outcome and in the log.
        if (m_fails)
            throw std::runtime_error("HTTP 500");
        co_return m_reply;
    }
    // The label is quoted in the failure message for an unreadable answer, "The answer from Fake
    // held no names …".
    QString label() const override { return QStringLiteral("Fake"); }

private:
    QString m_reply;
    bool m_fails;
    Asked& m_asked;
};

// engines counts factory calls, so a test can prove that no engine was built when nothing needed
// naming.
struct Naming {
    FakeChat::Asked asked;
    int engines = 0;

    Outcome run(const QList<TranscriptSegment>& segments, const SpeakerNames& known, const QString& reply,
                bool engineFails = false, bool noEngine = false)
    {
        // Captures this object by reference for engines and asked, and the options by value.
        // noEngine makes the factory itself throw; the tests expect that to give an empty Outcome,
        // not a failure.
        SpeakerIdentificationChatFactory factory = [&, reply, engineFails, noEngine]() {
            ++engines;
            if (noEngine)
                throw std::runtime_error("no key");
            return std::unique_ptr<ChatProvider>(new FakeChat(reply, engineFails, asked));
        };
        // No values are passed for the two optional arguments between the known names and the
        // factory; waitFor runs the coroutine to completion before returning.
        return QCoro::waitFor(identify(segments, known, std::nullopt, std::nullopt, factory));
    }
};


// Three labelled speakers with one turn each; "Speaker 10" shows how labels sort as plain strings.
const QList<TranscriptSegment> meeting = {
    said("Speaker 1", "Hola, soy Elena."), said("Speaker 2", "Gracias, Elena."), said("Speaker 10", "Bien."),
};

}

TEST(SpeakerIdentificationServiceTest, PlausibleNamesAreShortAndNoPlaceholders)
{
    // Length bounds are 2 to 40 characters: "Al" and 40 'a's pass, while "A" and 41 'a's fail.
    // Labels such as "Speaker 3", "Unknown" and "null" are rejected, as is every other entry
    // marked false.
    const std::pair<QString, bool> cases[] = {
        {"Elena", true},       {"Al", true},          {"  Tomás  ", true},   {QString(40, 'a'), true},
        {"A", false},          {QString(41, 'a'), false}, {" ", false},     {"Speaker 3", false},
        {"Unknown", false},    {"Participant A", false},  {"GPT", false},   {"Claudette", false},
        {"Usuario", false},    {"el hablante", false},    {"Qwen", false},  {"null", false},
    };
    for (const auto& [name, plausible] : cases)
        EXPECT_EQ(isPlausiblePersonName(name), plausible) << name.toStdString();
}

TEST(SpeakerIdentificationServiceTest, ReplyIsTheJsonBetweenTheFirstAndLastBrace)
{
    // parseSpeakerReply slices from the first '{' to the last '}' and must read that slice as one
    // object with a "speakers" array. Each entry needs a string id, a string name and a numeric
    // confidence. Extra top-level keys are ignored and an integer confidence becomes 1.0. Any
    // mismatch gives nullopt, never a partial reply. Two objects or a stray '}' make the slice
    // invalid JSON, and in "} {" the last brace comes before the first.
    const Reply elena{{{"Speaker 1", "Elena", 0.9}}};
    const struct {
        const char* name;
        QString reply;
        std::optional<Reply> expected;
    } cases[] = {
        {"plain", R"({"speakers": [{"id": "Speaker 1", "name": "Elena", "confidence": 0.9}]})", elena},
        {"prose around it", "Sure!\n{\"speakers\": [{\"id\": \"Speaker 1\", \"name\": \"Elena\", \"confidence\": 0.9}]} Done.", elena},
        {"integer confidence", R"({"speakers": [{"id": "Speaker 2", "name": "Ana", "confidence": 1}]})",
         Reply{{{"Speaker 2", "Ana", 1.0}}}},
        {"extra keys", R"({"speakers": [], "note": "none"})", Reply{}},
        {"confidence as text", R"({"speakers": [{"id": "Speaker 1", "name": "Elena", "confidence": "0.9"}]})", std::nullopt},
        {"no name", R"({"speakers": [{"id": "Speaker 1", "confidence": 0.9}]})", std::nullopt},
        {"no speakers", R"({"people": []})", std::nullopt},
        {"a second object", R"({"speakers": []} {"speakers": []})", std::nullopt},
        {"a stray brace after", R"({"speakers": []} })", std::nullopt},
        {"braces reversed", "} {", std::nullopt},
        {"no JSON", "I could not tell.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSpeakerReply(c.reply), c.expected) << c.name;
}

TEST(SpeakerIdentificationServiceTest, ExcerptJoinsTurnsAndKeepsTwoPerSpeakerBeyondTheBudget)
{
    // Each turn shows at most 600 characters plus "…". Once the budget is spent, a turn is kept
    // only while its speaker has fewer than two turns. In the third case the 7100-character turn
    // spends the budget, so "f", Speaker 1's third turn, is dropped. In the fourth case "x" is
    // dropped the same way, while the late Speaker 3 still gets both of its turns.
    const QString huge(7100, 'x');
    const QString longText(700, 'y');
    const struct {
        const char* name;
        QList<TranscriptSegment> segments;
        QSet<QString> speakers;
        QString expected;
    } cases[] = {
        {"unlabelled segments neither split nor show",
         {said("Speaker 1", "a"), said(std::nullopt, "noise"), said("Speaker 1", "b"), said("Speaker 2", "c")},
         {"Speaker 1", "Speaker 2"},
         "Speaker 1: a b\nSpeaker 2: c"},
        {"no labels", {said(std::nullopt, "a")}, {}, ""},
        {"a first turn over the budget takes nothing but two turns each",
         {said("Speaker 1", huge), said("Speaker 2", "c"), said("Speaker 1", "d"), said("Speaker 2", "e"),
          said("Speaker 1", "f")},
         {"Speaker 1", "Speaker 2"},
         "Speaker 1: " + QString(600, 'x') + "…\nSpeaker 2: c\nSpeaker 1: d\nSpeaker 2: e"},
        {"a speaker after the budget still shows in transcript order",
         {said("Speaker 1", QString(3000, 'a')), said("Speaker 2", QString(3000, 'b')),
          said("Speaker 1", QString(3000, 'c')), said("Speaker 3", "late"), said("Speaker 1", "x"),
          said("Speaker 3", longText)},
         {"Speaker 1", "Speaker 2", "Speaker 3"},
         "Speaker 1: " + QString(600, 'a') + "…\nSpeaker 2: " + QString(600, 'b') + "…\nSpeaker 1: "
             + QString(600, 'c') + "…\nSpeaker 3: late\nSpeaker 3: " + QString(600, 'y') + "…"},
    };
    // In the first case, consecutive turns by one speaker join with a space, and an unlabelled
    // segment between them neither shows nor breaks the run: "a", noise, "b" becomes "Speaker 1: a
    // b".
    for (const auto& c : cases)
        EXPECT_EQ(speakerExcerpt(c.segments, c.speakers), c.expected) << c.name;
}

TEST(SpeakerIdentificationServiceTest, ExcerptCountsCharactersAsReadersSeeThem)
{
    // "é" as e + combining accent is one character of two code units.
    const QString accented = QString("e\u0301").repeated(601);
    // The 601 two-code-unit clusters are cut to 600 clusters (1200 code units), so no accent is
    // split from its letter.
    EXPECT_EQ(speakerExcerpt({said("Speaker 1", accented)}, {"Speaker 1"}),
              "Speaker 1: " + QString("e\u0301").repeated(600) + "…");
}

TEST(SpeakerIdentificationServiceTest, QuestionListsSpeakersInPlainOrderThenWhatTheUserKnows)
{
    // Labels are listed in plain string order, so "Speaker 10" precedes "Speaker 2". With no
    // participants and whitespace-only notes, both optional lines are absent, leaving three
    // newlines before the evidence list.
    const QString bare = identificationQuestion({"Speaker 2", "Speaker 10"}, std::nullopt, QString("  \n "));
    EXPECT_TRUE(bare.startsWith("Task: identify the real names of the diarized speakers in this transcript.\n\n"
                                "Speakers to identify: Speaker 10, Speaker 2.\n\n\nEvidence you may use:\n"));
    EXPECT_TRUE(bare.contains("can't identify — partial results"));
    EXPECT_TRUE(bare.endsWith("Confidence is 0.0–1.0. Omit entries below 0.7 entirely."));

    // Notes are trimmed and capped at 500 characters. "Elena chaired.\n" is 15, so 485 'n's fill
    // the cap and the other 115 are dropped.
    const QString notes = "\n  Elena chaired.\n" + QString(600, 'n');
    const QString full = identificationQuestion({"Speaker 1"}, QStringList{"Elena", "Tomás"}, notes);
    EXPECT_TRUE(full.contains("Speakers to identify: Speaker 1.\nKnown meeting participants: Elena, Tomás.\n"
                              "The user's own meeting notes (may mention who attended): Elena chaired.\n"
                              + QString(485, 'n') + "\n\nEvidence you may use:"));
}

TEST(SpeakerIdentificationServiceTest, AcceptsOnlyConfidentPlausibleNamesForUnnamedSpeakers)
{
    const QString reply = R"({"speakers": [
        {"id": "Speaker 1", "name": "Elena", "confidence": 0.69},
        {"id": "Speaker 1", "name": " Elena ", "confidence": 0.7},
        {"id": "Speaker 2", "name": "Tomás", "confidence": 0.95},
        {"id": "Speaker 10", "name": "Unknown", "confidence": 0.99},
        {"id": "Speaker 7", "name": "Ghost", "confidence": 0.99},
        {"id": "Speaker 2", "name": "Tomás Ruiz", "confidence": 0.8}]})";
    Naming naming;
    // "Speaker 10" already has a name, so it is not asked about; the empty name for "Speaker 2"
    // counts as unnamed.
    const Outcome named = naming.run(meeting, {{"Speaker 2", ""}, {"Speaker 10", "Bea"}}, reply);
    EXPECT_FALSE(named.failure);
    // The 0.7 threshold is inclusive (0.69 fails, 0.7 passes), and the accepted name is stored
    // untrimmed. Entries apply in reply order, so "Tomás Ruiz" at 0.8 replaces "Tomás" at 0.95.
    // "Unknown" is filtered out, and "Speaker 7" does not occur in the transcript.
    EXPECT_EQ(named.names, (SpeakerNames{{"Speaker 1", " Elena "}, {"Speaker 2", "Tomás Ruiz"}}));
    EXPECT_EQ(naming.asked.history, 0);
    // The excerpt sent covers every labelled speaker, including the already named "Speaker 10".
    EXPECT_EQ(naming.asked.transcript, "Speaker 1: Hola, soy Elena.\nSpeaker 2: Gracias, Elena.\nSpeaker 10: Bien.");
    EXPECT_TRUE(naming.asked.question.contains("Speakers to identify: Speaker 1, Speaker 2.\n"));
}

TEST(SpeakerIdentificationServiceTest, GivesNoNamesWhenItCannotAsk)
{
    const QString good = R"({"speakers": [{"id": "Speaker 1", "name": "Elena", "confidence": 0.9}]})";
    {
        Naming naming;
        // With every label named, identify returns an empty Outcome before calling the factory.
        EXPECT_EQ(naming.run(meeting, {{"Speaker 1", "E"}, {"Speaker 2", "T"}, {"Speaker 10", "B"}}, good), Outcome{});
        EXPECT_EQ(naming.engines, 0) << "everyone is named: no engine is asked";
    }
    {
        Naming naming;
        EXPECT_EQ(naming.run({said(std::nullopt, "hello")}, {}, good), Outcome{});
        EXPECT_EQ(naming.engines, 0) << "no labels";
    }
    // Only a failed engine or an answer without names is a failure the user hears of.
    const struct {
        // Outcome{names, failure}: only the thrown engine error and an unparseable reply set
        // failure. A missing engine and a parsed reply whose names are all rejected give an empty
        // Outcome.
        const char* name;
        Outcome expected;
        Outcome outcome;
    } cases[] = {
        {"no engine configured", Outcome{}, Naming().run(meeting, {}, good, false, true)},
        {"the engine fails", Outcome{std::nullopt, QStringLiteral("HTTP 500")}, Naming().run(meeting, {}, good, true)},
        {"no JSON in the reply", Outcome{std::nullopt, QStringLiteral("The answer from Fake held no names Mirvel could read.")},
         Naming().run(meeting, {}, "No idea, sorry.")},
        {"nothing accepted", Outcome{},
         Naming().run(meeting, {}, R"({"speakers": [{"id": "Speaker 1", "name": "GPT", "confidence": 1}]})")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, c.expected) << c.name;
}

TEST(SpeakerIdentificationServiceTest, LogsEachFailureOnceAndTheNamesFound)
{
    // The 408-character reply is logged cut to its first 300 characters.
    const QString rambling = "I think " + QString(400, 'x');
    EXPECT_EQ(TestSupport::capturedStandardOutput([&] { Naming().run(meeting, {}, rambling); }),
              "[Mirvel.speakerID] couldn't parse identification reply: " + rambling.left(300).toUtf8() + "\n");
    const QString two = R"({"speakers": [{"id": "Speaker 2", "name": "Tomás", "confidence": 0.9},
                                          {"id": "Speaker 1", "name": "Elena", "confidence": 0.9}]})";
    // Found names are logged in label order, even though the reply listed "Speaker 2" first.
    EXPECT_EQ(TestSupport::capturedStandardOutput([&] { Naming().run(meeting, {}, two); }),
              "[Mirvel.speakerID] identified: Speaker 1 → Elena, Speaker 2 → Tomás\n");
    EXPECT_EQ(TestSupport::capturedStandardOutput([&] { Naming().run(meeting, {}, two, true); }),
              "[Mirvel.speakerID] naming failed, the speakers stay unnamed: HTTP 500\n");
    // An accepted-nothing result writes no log line at all.
    EXPECT_EQ(TestSupport::capturedStandardOutput([&] { Naming().run(meeting, {}, "{\"speakers\": []}"); }), "") << "nothing accepted";
}

// A name the user already gave wins, and an empty one is replaced. Each identified name joins
// participants unless a case-insensitive match is already there, and an unset participant list is
// created when a name is added.
TEST(SpeakerIdentificationServiceTest, MergeKeepsTheUsersNamesAndAddsEachPersonOnce)
{
    const struct {
        const char* name;
        SpeakerNames identified;
        SpeakerNames names;
        std::optional<QStringList> participants;
        SpeakerNames expectedNames;
        std::optional<QStringList> expectedParticipants;
    } cases[] = {
        {"names differing only in case join once", {{"Speaker 1", "Ana"}, {"Speaker 2", "ANA"}}, {}, std::nullopt,
         {{"Speaker 1", "Ana"}, {"Speaker 2", "ANA"}}, QStringList{"Ana"}},
        {"a name the user gave wins, the other still joins", {{"Speaker 1", "Elena"}}, {{"Speaker 1", "Ellie"}},
         QStringList{"Bo"}, {{"Speaker 1", "Ellie"}}, QStringList{"Bo", "Elena"}},
        {"an empty name is replaced", {{"Speaker 1", "Elena"}}, {{"Speaker 1", ""}}, QStringList{"elena"},
         {{"Speaker 1", "Elena"}}, QStringList{"elena"}},
    };
    for (const auto& c : cases) {
        SpeakerNames names = c.names;
        std::optional<QStringList> participants = c.participants;
        mergeIdentifiedNames(c.identified, names, participants);
        EXPECT_EQ(names, c.expectedNames) << c.name;
        EXPECT_EQ(participants, c.expectedParticipants) << c.name;
    }
}

/*
 * Drives NotesManager against a fake API server from CloudServiceFixture. Each test queues replies
 * for POST /v1/messages, runs generate, startRefinement or submitAnswers to the end with
 * outcomeOf, and then checks three things: the stored recording, the manager's status history and
 * the prompt the server last received. The fixture records every statusChanged and
 * refinementStatusChanged emission, so a test can assert the exact sequence of states, including
 * that a refused request emits nothing. Replies are used in the order they were scripted. A reply
 * made with slow() leaves a window to rename, delete or change preferences while a request is
 * still in flight. The last test checks notesMeetingContext on its own, under a fixed US English
 * locale.
 */
#include "support/CloudServiceFixture.h"

#include "languagemodels/MapReduceProgress.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;
using Kind = NotesManager::Status::Kind;
using RefinementKind = NotesManager::RefinementStatus::Kind;

namespace {

// Gives the reply a delay so the test has a window, such as 300ms, in which the request is still
// in flight and the store or preferences can be changed before the answer lands.
Reply slow(Reply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

class NotesManagerTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    void SetUp() override
    {
        // Only the first key slot is filled, and the automatic engine is chosen; the tests then
        // expect generation to reach the scripted /v1/messages endpoint.
        storeKeys(QStringLiteral("sk-ant"), std::nullopt);
        preferences.setNotesEngine(NotesEngine::automatic);
        // Each emission stores a snapshot of the status at that moment, not just the fact that it
        // changed.
        QObject::connect(&manager, &NotesManager::statusChanged, [this] { statuses.append(manager.status()); });
        QObject::connect(&manager, &NotesManager::refinementStatusChanged,
                         [this] { refinements.append(manager.refinementStatus().kind); });
    }
    // Puts the briefing template back, because several tests switch templates through preferences.
    void TearDown() override
    {
        storeKeys(std::nullopt, std::nullopt);
        preferences.setNotesTemplate(NotesTemplate::briefing);
    }

    // Saves a fresh recording with a new id and a length of 119900 ms, then returns the copy read
    // back from the store, so the caller holds exactly what the store holds. Passing std::nullopt
    // as the transcript makes a meeting for which notes cannot be generated.
    Recording meeting(const QString& title, std::optional<QString> transcript = QStringLiteral("Ana: We ship Friday."))
    {
        Recording made;
        made.id = QUuid::createUuid();
        made.title = title;
        made.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 48));
        made.endedAt = made.startedAt.addMSecs(119900);
        made.transcript = transcript;
        store.save(made);
        return *store.recording(made.id);
    }

    // A meeting with draft notes (in `templateRaw`, when given) whose review
    // asked "Who?" and now waits for the answer; `revision` answers the revision.
    Recording awaitingAnswer(const QString& title, const Reply& revision, std::optional<QString> templateRaw = std::nullopt)
    {
        // The review makes two requests, so this reply is scripted twice. Because it carries one
        // question, startRefinement stops in the awaiting-answers state instead of ending or
        // revising.
        const Reply review = anthropicTool(R"({"critiques":[{"section":"summary","issue":"vague","suggestion":null}],
                                              "questions":[{"question":"Who?","context":"c","suggestedAnswer":"Ana"}]})");
        server.script("POST", "/v1/messages", review);
        server.script("POST", "/v1/messages", review);
        server.script("POST", "/v1/messages", revision);
        Recording recording = meeting(title);
        recording.notes = MeetingNotes{};
        recording.notes->summary = QStringLiteral("Draft");
        recording.notes->templateRaw = std::move(templateRaw);
        store.save(recording);
        // Runs only the review; the third scripted reply stays queued until a test calls
        // submitAnswers.
        outcomeOf(manager.startRefinement(recording, store));
        EXPECT_TRUE(manager.pendingQuestions(recording.id));
        return recording;
    }
    // The single answer that a test submits to the question asked by awaitingAnswer's review.
    const QList<ClarificationAnswer> answerToWho{{{}, QStringLiteral("Who?"), QStringLiteral("Ana")}};

    HttpClient http;
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    MapReduceProgress progress;
    RecordingStore store{TestSupport::folders()};
    // Declared after every member it is built from, so all of them are constructed before the
    // manager.
    NotesManager manager{NotesEngines{http, settings, keys, preferences, *systemModel, progress}};
    // Filled in emission order by the connections made in SetUp.
    QList<NotesManager::Status> statuses;
    QList<RefinementKind> refinements;
};

TEST_F(NotesManagerTest, NotesLandInTheStoresCurrentCopy)
{
    // The 300ms delay gives time to rename the meeting while the request is still running.
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"summary":"We ship Friday."})"), 300ms));
    Recording recording = meeting(QStringLiteral("Weekly"));
    // This language is set on the local copy only and never saved, yet the prompt asks for German.
    // So generate reads the language from the recording it is given.
    recording.userNotesLanguage = QStringLiteral("de");
    auto generating = manager.generate(recording, store);
    EXPECT_EQ(manager.status(), NotesManager::Status::generating(recording.id));
    // Renamed while the engine works: the rename survives the notes.
    Recording renamed = *store.recording(recording.id);
    renamed.title = QStringLiteral("Renamed");
    store.save(renamed);
    // Once the engine finishes, the notes are merged into the stored copy, which by then carries
    // the new title.
    outcomeOf(std::move(generating));

    EXPECT_EQ(manager.status(), NotesManager::Status::idle());
    const Recording stored = *store.recording(recording.id);
    EXPECT_EQ(stored.title, QStringLiteral("Renamed"));
    ASSERT_TRUE(stored.notes);
    EXPECT_EQ(stored.notes->summary, QStringLiteral("We ship Friday."));
    EXPECT_EQ(stored.notes->provider, QStringLiteral("Claude (claude-sonnet-4-5)"));
    // The content of the first message is the whole prompt the engine sent.
    const QString prompt = lastBody().value("messages").toArray()[0].toObject().value("content").toString();
    // The context names the title the meeting had when generate was called, not the later rename.
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n=== MEETING CONTEXT (orientation only) ===\nTitle: Weekly\nDate: ")));
    // 119900 ms is just under two minutes, yet the line reads 1, because minutes are counted whole
    // and rounded down.
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nDuration: 1 minutes\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("IN GERMAN (the transcript language)")));
}

TEST_F(NotesManagerTest, NotesKeepTheTemplateTheyWereWrittenForWhenItChangesMidway)
{
    // The template in effect when generate is called decides both the prompt and the label.
    // Switching templates while the request runs comes too late to change either.
    preferences.setNotesTemplate(NotesTemplate::keyTakeaways);
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"summary":"S","key_takeaways":["Pilot only"]})"), 300ms));
    const Recording recording = meeting(QStringLiteral("Weekly"));
    auto generating = manager.generate(recording, store);
    preferences.setNotesTemplate(NotesTemplate::generalNotes);
    outcomeOf(std::move(generating));

    ASSERT_EQ(server.requestCount(), 1u);
    const QString prompt = lastBody().value("messages").toArray()[0].toObject().value("content").toString();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You produce EXECUTIVE-VIEW notes")));
    const std::optional<MeetingNotes> notes = store.recording(recording.id)->notes;
    ASSERT_TRUE(notes);
    // templateRaw stores the template as its name in text.
    EXPECT_EQ(notes->templateRaw, QStringLiteral("keyTakeaways"));
    EXPECT_EQ(notes->keyTakeaways, QStringList{QStringLiteral("Pilot only")});
}

TEST_F(NotesManagerTest, ARequestWhileBusyChangesNothingEvenForAMeetingWithoutTranscript)
{
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"summary":"A"})"), 300ms));
    const Recording first = meeting(QStringLiteral("A"));
    const Recording second = meeting(QStringLiteral("B"), std::nullopt);
    // This first request keeps the manager busy for 300ms.
    auto generating = manager.generate(first, store);
    // While the manager is busy, two requests are ignored: one for another meeting (even one with
    // no transcript) and a repeat for the same meeting. The status stays on the first meeting and
    // no extra request is sent.
    outcomeOf(manager.generate(second, store));
    outcomeOf(manager.generate(first, store));
    EXPECT_EQ(manager.status(), NotesManager::Status::generating(first.id));
    outcomeOf(std::move(generating));
    // Only two emissions are recorded, because the ignored requests emitted nothing.
    EXPECT_EQ(statuses, (QList<NotesManager::Status>{NotesManager::Status::generating(first.id), NotesManager::Status::idle()}));
    EXPECT_EQ(server.requestCount(), 1u);

    // Once the manager is idle, the missing transcript is reported as an error for that meeting.
    outcomeOf(manager.generate(second, store));
    EXPECT_EQ(manager.errorMessage(second.id), QStringLiteral("Transcribe the meeting first before generating notes."));
}

TEST_F(NotesManagerTest, FailuresEndInTheMeetingsFailedStatus)
{
    // For the overloaded status, the error text quotes the body's error field after the HTTP code.
    server.script("POST", "/v1/messages", Reply::json(529, R"({"error":"overloaded"})"));
    // Used by the second generation; the delay lets the recording be deleted before the reply
    // arrives.
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"summary":"late"})"), 300ms));
    const Recording overloaded = meeting(QStringLiteral("Overloaded"));
    outcomeOf(manager.generate(overloaded, store));
    EXPECT_EQ(manager.errorMessage(overloaded.id), QStringLiteral(R"(Anthropic API error (HTTP 529): overloaded)"));

    const Recording deleted = meeting(QStringLiteral("Deleted"));
    auto generating = manager.generate(deleted, store);
    store.deleteRecording(deleted.id);
    outcomeOf(std::move(generating));
    EXPECT_EQ(manager.errorMessage(deleted.id), QStringLiteral("Recording was deleted before notes finished."));
    EXPECT_FALSE(store.recording(deleted.id));
    // The late notes are not saved, so the deleted recording's folder is not recreated.
    EXPECT_FALSE(QFileInfo::exists(store.folderPath(deleted.id)));

    // clearError takes the manager out of the failed status back to idle.
    manager.clearError();
    EXPECT_EQ(manager.status(), NotesManager::Status::idle());
}

TEST_F(NotesManagerTest, RefinementRunsCritiqueAndQuestionsThenTheRevision)
{
    // One reply serves either concurrent review request: each reads only its own list.
    const Reply review = anthropicTool(R"({"critiques":[{"section":"topics","issue":"vague","suggestion":null}],
                                          "questions":[{"question":"Who?","context":"c","suggestedAnswer":"Ana"}]})");
    server.script("POST", "/v1/messages", review);
    server.script("POST", "/v1/messages", review);
    // The delayed revision reply gives time to switch templates after the answers go in.
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"summary":"Refined"})"), 300ms));
    Recording recording = meeting(QStringLiteral("Refine me"));
    recording.notes = MeetingNotes{};
    recording.notes->summary = QStringLiteral("Draft");
    store.save(recording);
    const Recording other = meeting(QStringLiteral("Other"));

    // The review ends with one question, so the state is awaiting answers, which does not count as
    // refining.
    outcomeOf(manager.startRefinement(recording, store));
    ASSERT_EQ(manager.refinementStatus().kind, RefinementKind::awaitingAnswers);
    EXPECT_FALSE(manager.isRefining(recording.id));
    ASSERT_TRUE(manager.pendingQuestions(recording.id));
    EXPECT_EQ(manager.pendingQuestions(recording.id)->at(0).question, QStringLiteral("Who?"));

    // Neither another meeting's start nor its answers disturb the waiting questions.
    outcomeOf(manager.startRefinement(other, store));
    outcomeOf(manager.submitAnswers({}, other, store));
    // clearRefinement does not drop a refinement that is still waiting for this meeting's answers.
    manager.clearRefinement();
    EXPECT_EQ(manager.refinementStatus().kind, RefinementKind::awaitingAnswers);

    // The revision is labelled with the template chosen when the answers went in.
    preferences.setNotesTemplate(NotesTemplate::keyTakeaways);
    const QList<ClarificationAnswer> answers{{{}, QStringLiteral("Who?"), QStringLiteral("Ana")}};
    auto revising = manager.submitAnswers(answers, recording, store);
    // isRefining turns true as soon as the answers are submitted, while the revision reply is
    // still delayed.
    EXPECT_TRUE(manager.isRefining(recording.id));
    preferences.setNotesTemplate(NotesTemplate::generalNotes);
    outcomeOf(std::move(revising));
    // The full sequence: review, wait for answers, revision, idle. The ignored calls for the other
    // meeting added nothing.
    EXPECT_EQ(refinements, (QList<RefinementKind>{RefinementKind::analyzing, RefinementKind::awaitingAnswers,
                                                  RefinementKind::revising, RefinementKind::idle}));
    EXPECT_EQ(store.recording(recording.id)->notes->summary, QStringLiteral("Refined"));
    EXPECT_EQ(store.recording(recording.id)->notes->templateRaw, QStringLiteral("keyTakeaways"));
    const QString prompt = lastBody().value("messages").toArray()[0].toObject().value("content").toString();
    // Each critique finding is written as one bullet with its section in brackets; a null
    // suggestion adds nothing after the issue.
    EXPECT_TRUE(prompt.contains(QStringLiteral("--- CRITIC FINDINGS ---\n- [topics] vague\n--- END CRITIC FINDINGS ---")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Q: Who?\nA: Ana\n--- END USER CLARIFICATION ANSWERS ---")));
}

// Key takeaways refined while General notes is chosen stay Key takeaways: the
// revision keeps their shape, so they must keep their label too.
TEST_F(NotesManagerTest, ARevisionKeepsTheTemplateItsNotesWereWrittenFor)
{
    const Recording recording =
        awaitingAnswer(QStringLiteral("Takeaways"),
                       anthropicTool(R"({"summary":"Refined","key_takeaways":["Pilot first"]})"), QStringLiteral("keyTakeaways"));
    // The draft is labelled keyTakeaways, so switching the preference afterwards must not relabel
    // the revision.
    preferences.setNotesTemplate(NotesTemplate::generalNotes);
    outcomeOf(manager.submitAnswers(answerToWho, recording, store));

    const std::optional<MeetingNotes> revised = store.recording(recording.id)->notes;
    ASSERT_TRUE(revised);
    EXPECT_EQ(revised->summary, QStringLiteral("Refined"));
    EXPECT_EQ(revised->templateRaw, QStringLiteral("keyTakeaways"));
}

TEST_F(NotesManagerTest, ARevisionOfAMeetingDeletedMeanwhileFailsAndSavesNothing)
{
    const Recording recording = awaitingAnswer(QStringLiteral("Deleted while revising"),
                                               slow(anthropicTool(R"({"summary":"Refined"})"), 300ms));
    auto revising = manager.submitAnswers(answerToWho, recording, store);
    // The recording is deleted while the 300ms revision reply is still pending.
    store.deleteRecording(recording.id);
    outcomeOf(std::move(revising));
    EXPECT_EQ(manager.refinementError(recording.id), QStringLiteral("Recording was deleted before refinement finished."));
    EXPECT_FALSE(store.recording(recording.id));
}

TEST_F(NotesManagerTest, RefinementEndingsAndTheQuestionsAwaitedAfterAFailedCritique)
{
    Recording recording = meeting(QStringLiteral("Refine me"));
    recording.notes = MeetingNotes{};
    store.save(recording);

    // Both review requests get the first two replies, in either order; then a
    // reply fit for the questions only, once fast and once slow: the critique
    // fails, and the status is set only once both are over, never again after.
    server.script("POST", "/v1/messages", anthropicTool(R"({"critiques":[],"questions":[]})"));
    server.script("POST", "/v1/messages", anthropicTool(R"({"critiques":[],"questions":[]})"));
    server.script("POST", "/v1/messages", anthropicTool(R"({"questions":[]})"));
    server.script("POST", "/v1/messages", slow(anthropicTool(R"({"questions":[]})"), 400ms));

    // The first run takes the two empty replies. With nothing to fix and nothing to ask, the
    // refinement ends with this error instead of waiting for answers.
    outcomeOf(manager.startRefinement(recording, store));
    EXPECT_EQ(manager.refinementError(recording.id), QStringLiteral("These notes already look good — nothing to refine."));

    refinements.clear();
    QElapsedTimer clock;
    clock.start();
    // The second run takes the fast reply and the 400ms reply. Both lack critiques, so the
    // critique fails, yet the status waits for the slower request. That is why the run takes at
    // least 400ms.
    outcomeOf(manager.startRefinement(recording, store));
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_EQ(refinements, (QList<RefinementKind>{RefinementKind::analyzing, RefinementKind::failed}));
    EXPECT_EQ(manager.refinementError(recording.id),
              QStringLiteral("Could not read the Anthropic API's answer. The model's response is missing the required "
                             "field “critiques”. Try again."));
    // Runs events past any late completion, to show that no further refinement status is emitted.
    TestSupport::pump(300);
    EXPECT_EQ(refinements.size(), 2);

    Recording withoutNotes = meeting(QStringLiteral("No notes"));
    manager.clearRefinement();
    // A meeting without notes is refused with an error of its own.
    outcomeOf(manager.startRefinement(withoutNotes, store));
    EXPECT_EQ(manager.refinementError(withoutNotes.id), QStringLiteral("Generate notes first before refining."));
}

TEST(NotesMeetingContext, LinesForTitleDateAndWholeMinutes)
{
    // The date line depends on the locale, so a fixed one is set here and the default is restored
    // at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Recording recording;
    recording.title = QStringLiteral("Weekly");
    recording.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 48));
    EXPECT_EQ(notesMeetingContext(recording), QStringLiteral("Title: Weekly\nDate: Wednesday, December 16, 2026 9:48 AM"));
    const struct {
        qint64 milliseconds;
        const char* duration;
    } cases[] = {{59999, nullptr}, {60000, "1"}, {119900, "1"}, {3600000, "60"}};
    for (const auto& c : cases) {
        recording.endedAt = recording.startedAt.addMSecs(c.milliseconds);
        const QString context = notesMeetingContext(recording);
        if (c.duration)
            EXPECT_TRUE(context.endsWith(QStringLiteral("\nDuration: %1 minutes").arg(QLatin1String(c.duration))));
        else
            EXPECT_EQ(context.count(QLatin1Char('\n')), 1);
    }
    QLocale::setDefault(QLocale::system());
}

}  // namespace

/*
 * Tests ChatManager::ask against a fake API server that answers with scripted replies. SetUp
 * stores only an Anthropic key and chooses the automatic engine, so requests go to /v1/messages
 * unless a test changes the keys. Each test makes a recording with meeting(), asks a question,
 * waits for the task with outcomeOf, and reads the chat history back from the store.
 */
#include "chat/ChatManager.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {

// Returns a copy of the reply with a delay added, so the request stays pending while the test does
// other things.
Reply slow(Reply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

Reply answer(const char* text)
{
    // The text is pasted into the JSON without escaping: answer("Friday.") gives
    // {"content":[{"type":"text","text":"Friday."}]}, so the text must not contain quotes or
    // backslashes.
    return Reply::json(200, QByteArray(R"({"content":[{"type":"text","text":")") + text + R"("}]})");
}

class ChatManagerTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    void SetUp() override
    {
        storeKeys(QStringLiteral("sk-ant"), std::nullopt);
        preferences.setNotesEngine(NotesEngine::automatic);
    }
    // Clears both keys so that neither one carries over into the next test.
    void TearDown() override { storeKeys(std::nullopt, std::nullopt); }

    // Passing nullopt makes a recording with no transcript; the copy returned is the one read back
    // from the store.
    Recording meeting(std::optional<QString> transcript = QStringLiteral("Ana: We ship Friday."))
    {
        Recording made;
        made.id = QUuid::createUuid();
        made.title = QStringLiteral("Weekly");
        made.startedAt = QDateTime::currentDateTimeUtc();
        made.transcript = transcript;
        store.save(made);
        return *store.recording(made.id);
    }

    QList<ChatMessage> history(const QUuid& id) const
    {
        // An empty list stands in for a history that was never set.
        return store.recording(id)->chatHistory.value_or(QList<ChatMessage>());
    }

    HttpClient http;
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    RecordingStore store{TestSupport::folders()};
    // chat is declared last because members are built in declaration order, and it needs every
    // member above it to exist first.
    ChatManager chat{ChatEngines{http, settings, keys, preferences, *systemModel}};
};

TEST_F(ChatManagerTest, QuestionAndReplyLandInTheStoresCurrentCopy)
{
    // The first reply is delayed 300 ms, so the status and the second ask below happen while it is
    // still pending.
    server.script("POST", "/v1/messages", slow(answer("Friday."), 300ms));
    server.script("POST", "/v1/messages", answer("Ana."));
    Recording recording = meeting();
    recording.participants = QStringList{QStringLiteral("Ana"), QStringLiteral("Ben")};
    store.save(recording);
    // The panel's copy is older than the store's: a rename saved meanwhile must survive.
    const Recording panelCopy = recording;
    Recording renamed = recording;
    renamed.title = QStringLiteral("Renamed");
    store.save(renamed);

    // The question has whitespace around it; it is stored trimmed as "When do we ship?".
    auto asking = chat.ask(QStringLiteral("  When do we ship?\n"), panelCopy, store);
    EXPECT_EQ(chat.status(), ChatManager::Status::sending(recording.id));
    // The question is in the store's history before any reply arrives.
    EXPECT_EQ(history(recording.id).size(), 1);
    // This ask comes in while another is pending and is dropped: the history ends up with 2
    // entries, and the "Ana." reply is left for the ask further down.
    outcomeOf(chat.ask(QStringLiteral("Dropped"), panelCopy, store));
    outcomeOf(std::move(asking));

    EXPECT_EQ(chat.status(), ChatManager::Status::idle());
    // The reply was merged into the store's current copy, not into panelCopy, so the title saved
    // meanwhile is still there.
    EXPECT_EQ(store.recording(recording.id)->title, QStringLiteral("Renamed"));
    QList<ChatMessage> stored = history(recording.id);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].content, QStringLiteral("When do we ship?"));
    EXPECT_EQ(stored[1].role, ChatMessage::Role::assistant);
    EXPECT_EQ(stored[1].content, QStringLiteral("Friday."));
    const QJsonObject first = lastBody();
    EXPECT_TRUE(first.value("system").toString().contains(QStringLiteral(
        "--- MEETING TRANSCRIPT ---\nMeeting participants: Ana, Ben\n(If the transcript labels speakers as \"Name: …\", "
        "use those labels. If not, infer who said what from context — referenced names, question/answer flow, etc. — "
        "but never invent attributions.)\n\nAna: We ship Friday.\n--- END TRANSCRIPT ---")));
    EXPECT_EQ(first.value("messages").toArray().size(), 1);

    outcomeOf(chat.ask(QStringLiteral("Who said it?"), *store.recording(recording.id), store));
    // The request carries the two earlier messages plus the new question.
    EXPECT_EQ(lastBody().value("messages").toArray().size(), 3);
    EXPECT_EQ(history(recording.id).size(), 4);
}

// A reply keeps the name of the engine that wrote it, in the meeting's file
// too, whatever engine the settings choose afterwards.
TEST_F(ChatManagerTest, EachReplyKeepsTheEngineThatWroteIt)
{
    // With only an OpenAI key, the automatic engine sends to /v1/chat/completions.
    storeKeys(std::nullopt, QStringLiteral("sk-open"));
    server.script("POST", "/v1/chat/completions", openAIContent(R"("Friday.")"));
    server.script("POST", "/v1/messages", answer("Ana."));
    const Recording recording = meeting();
    outcomeOf(chat.ask(QStringLiteral("When?"), recording, store));
    // With both keys set, the next ask goes to /v1/messages, as the second scripted reply expects.
    storeKeys(QStringLiteral("sk-ant"), QStringLiteral("sk-open"));
    outcomeOf(chat.ask(QStringLiteral("Who?"), *store.recording(recording.id), store));

    // A second store loaded from disk shows that the provider names were written to the meeting's
    // file.
    RecordingStore reloaded{TestSupport::folders()};
    outcomeOf(reloaded.load());
    const QList<ChatMessage> stored = reloaded.recording(recording.id)->chatHistory.value_or(QList<ChatMessage>());
    ASSERT_EQ(stored.size(), 4);
    // User messages carry no provider.
    EXPECT_EQ(stored[0].provider, std::nullopt);
    EXPECT_EQ(stored[1].provider, QStringLiteral("OpenAI GPT"));
    EXPECT_EQ(stored[2].provider, std::nullopt);
    EXPECT_EQ(stored[3].provider, QStringLiteral("Claude"));
}

TEST_F(ChatManagerTest, FailuresLeaveTheHistoryAsItWas)
{
    const Recording noTranscript = meeting(std::nullopt);
    outcomeOf(chat.ask(QStringLiteral("Hi"), noTranscript, store));
    EXPECT_EQ(chat.errorMessage(noTranscript.id), QStringLiteral("This recording has no transcript yet."));
    // A blank question gets the same error as any other question when there is no transcript.
    outcomeOf(chat.ask(QStringLiteral(" \n "), noTranscript, store));
    EXPECT_EQ(chat.errorMessage(noTranscript.id), QStringLiteral("This recording has no transcript yet."));

    server.script("POST", "/v1/messages", Reply::json(500, "down"));
    const Recording recording = meeting();
    outcomeOf(chat.ask(QStringLiteral("Hi"), recording, store));
    EXPECT_EQ(chat.errorMessage(recording.id), QStringLiteral("Anthropic API error (HTTP 500): down"));
    // After the failure, chatHistory stays unset: not even the question is kept.
    EXPECT_FALSE(store.recording(recording.id)->chatHistory.has_value());
    // The earlier error for the other recording no longer shows once this ask has run.
    EXPECT_EQ(chat.errorMessage(noTranscript.id), std::nullopt);

    preferences.setNotesEngine(NotesEngine::cloud);
    storeKeys(std::nullopt, std::nullopt);
    outcomeOf(chat.ask(QStringLiteral("Hi"), recording, store));
    EXPECT_EQ(chat.errorMessage(recording.id),
              QStringLiteral("No chat engine configured. Open Settings (Ctrl+,) and paste an Anthropic or OpenAI key, "
                             "or pick a Qwen3 engine in Engines & Keys."));
    // Dismissing the error puts the status back to idle.
    chat.dismissError();
    EXPECT_EQ(chat.status(), ChatManager::Status::idle());
}

TEST_F(ChatManagerTest, DeletedOrClearedWhileTheReplyIsPending)
{
    server.script("POST", "/v1/messages", slow(answer("late"), 300ms));
    const Recording deleted = meeting();
    auto asking = chat.ask(QStringLiteral("Hi"), deleted, store);
    store.deleteRecording(deleted.id);
    // Dismissing an error does not end the pending send.
    chat.dismissError();
    EXPECT_EQ(chat.status(), ChatManager::Status::sending(deleted.id));
    outcomeOf(std::move(asking));
    EXPECT_EQ(chat.errorMessage(deleted.id), QStringLiteral("Recording was deleted before the reply arrived."));
    // The late reply does not bring the deleted recording back.
    EXPECT_FALSE(store.recording(deleted.id));

    const Recording cleared = meeting();
    auto again = chat.ask(QStringLiteral("Hi"), cleared, store);
    chat.clearHistory(cleared.id, store);
    outcomeOf(std::move(again));
    // clearHistory removed the pending question, and only the reply that arrived afterwards was
    // kept.
    ASSERT_EQ(history(cleared.id).size(), 1);
    EXPECT_EQ(history(cleared.id)[0].content, QStringLiteral("late"));
}

}  // namespace

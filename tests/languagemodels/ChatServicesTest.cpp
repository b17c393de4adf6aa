/*
 * Tests the chat side of the cloud language-model services: the fixed prompt texts and the flat
 * prompt layout, how the Anthropic and OpenAI chat services build their requests and turn each
 * scripted reply or failure into an answer or a message, and how the resolver picks an engine and
 * a label from settings and stored keys. CloudServiceFixture supplies a fake API server with its
 * settings and keys. Each test scripts replies on a path before asking, then reads back the
 * requests the server recorded. outcomeText folds any outcome into one string, so whole tables of
 * cases compare with EXPECT_EQ.
 */
#include "languagemodels/ChatEngineResolver.h"
#include "languagemodels/ChatPrompts.h"
#include "languagemodels/CloudChatServices.h"
#include "library/ModelPreferences.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using Reply = FakeApiServer::Reply;

namespace {

// Sets only role and content; any other member of the message keeps its default.
ChatMessage said(ChatMessage::Role role, const QString& content)
{
    ChatMessage message;
    message.role = role;
    message.content = content;
    return message;
}

// A value shows as "ok: " plus the text, so a blank answer "  " reads "ok:   ". A UserFacingError
// shows its own text, and any other error collapses to "<other error>", so a change of error class
// shows up as a mismatch.
std::string outcomeText(const TaskOutcome<QString>& outcome)
{
    if (outcome.value)
        return "ok: " + outcome.value->toStdString();
    if (auto error = outcome.errorAs<UserFacingError>())
        return error->what();
    return "<other error>";
}

// Shared tail of every message about a reply that could not be read, appended in the tables below.
const std::string tryAgain = "Try again; if it keeps happening, choose another engine in Settings → Engines & Keys.";

// Takes the reply by value and overrides only its status, so a raw body built with Reply::bytes
// can be served as a 502 or 503 page.
Reply withStatus(Reply reply, int status)
{
    reply.status = status;
    return reply;
}

TEST(ChatPrompts, FixedTextsAndTheFlatPrompt)
{
    // Pins the exact lengths of both fixed texts, so any edit to them must update these counts.
    EXPECT_EQ(ChatPrompts::systemPromptTemplate.size(), 570);
    EXPECT_EQ(ChatPrompts::onDeviceInstructions.size(), 280);
    const QString prompt = ChatPrompts::systemPrompt(QStringLiteral("A {transcript} B"));
    // The transcript goes last, between the two marker lines. The count of 1 shows that the
    // literal "{transcript}" inside the transcript is kept as text, and that no placeholder from
    // the template is left behind.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("--- MEETING TRANSCRIPT ---\nA {transcript} B\n--- END TRANSCRIPT ---")));
    EXPECT_EQ(prompt.count(QStringLiteral("{transcript}")), 1);

    // With an empty transcript and no history, the markers still enclose an empty line, and no
    // previous-conversation block is written.
    EXPECT_EQ(ChatPrompts::buildFlatChatPrompt(QString(), {}, QStringLiteral("Why?")),
              QStringLiteral("--- MEETING TRANSCRIPT ---\n\n--- END TRANSCRIPT ---\n\nCurrent user question: Why?"));
    // History lines are prefixed "User: " or "Assistant: ", and a message's own newline is kept as
    // is, so "Q1\nmore" spans two lines under one prefix.
    EXPECT_EQ(ChatPrompts::buildFlatChatPrompt(QStringLiteral("T"),
                                               {said(ChatMessage::Role::user, QStringLiteral("Q1\nmore")),
                                                said(ChatMessage::Role::assistant, QStringLiteral("A1"))},
                                               QStringLiteral("Q2")),
              QStringLiteral("--- MEETING TRANSCRIPT ---\nT\n--- END TRANSCRIPT ---\n\n--- PREVIOUS CONVERSATION ---\n"
                             "User: Q1\nmore\nAssistant: A1\n--- END PREVIOUS CONVERSATION ---\n\nCurrent user question: Q2"));
}

// The fixture is mixed in as a protected base, so server and settings are plain members here. ask
// always sends the transcript "Ana: hi" and the question "Who spoke?", with an optional history,
// and outcomeOf turns the returned task into a TaskOutcome.
class CloudChatTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    TaskOutcome<QString> ask(ChatProvider& engine, QList<ChatMessage> history = {})
    {
        return outcomeOf(engine.answer(QStringLiteral("Ana: hi"), std::move(history), QStringLiteral("Who spoke?")));
    }
    HttpClient http;
};

// An answer sent a byte at a time never falls silent for long: the chat stops
// "Thinking…" at the service's deadline and says which server was too slow.
TEST_F(CloudChatTest, AnAnswerThatTricklesInIsGivenUpAtTheDeadline)
{
    // Both replies are valid answers, and only their delivery is a trickle, so the only way to
    // fail is the overall deadline, not parsing.
    Reply anthropic = Reply::json(200, R"({"content":[{"type":"text","text":"Ana spoke."}]})");
    anthropic.delivery = FakeApiServer::Delivery::trickle;
    Reply openAI = Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"Ana spoke."}}]})");
    openAI.delivery = FakeApiServer::Delivery::trickle;
    server.script("POST", "/v1/messages", anthropic);
    server.script("POST", "/v1/chat/completions", openAI);
    // The deadline is 800 ms, and the message states it as "1 second".
    const CloudChatService::Waits waits{.deadline = std::chrono::milliseconds(800)};
    AnthropicChatService claude(http, settings, QStringLiteral("sk-ant"), QStringLiteral("claude"), 100, waits);
    OpenAIChatService gpt(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"), 100, waits);
    // Each service gets the same expectation, with its own name and the fake server's address
    // filled in.
    const std::pair<ChatProvider*, QString> engines[] = {{&claude, "Anthropic API"}, {&gpt, "OpenAI API"}};
    for (const auto& [engine, service] : engines)
        EXPECT_EQ(outcomeText(ask(*engine)), QStringLiteral("The %1 at %2 was too slow: its answer was not complete "
                                                            "after 1 second, so Mirvel stopped waiting. Try again later.")
                                                 .arg(service, server.address())
                                                 .toStdString());
}

TEST_F(CloudChatTest, AnthropicRequestAndReplies)
{
    // The cases cover these rules: text blocks are joined and other blocks are skipped ("A" + "B"
    // gives "AB"); blank text still counts as an answer; a JSON error body yields its "message";
    // an HTML or non-UTF-8 error body falls back to the HTTP reason phrase; an error with only a
    // type and code shows them in parentheses; only 401 and 403 add the hint about the key.
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"two text blocks", Reply::json(200, R"({"content":[{"type":"text","text":"A"},{"type":"tool_use"},{"type":"text","text":"B"}]})"), "ok: AB"},
        {"blank text is an answer", Reply::json(200, R"({"content":[{"type":"text","text":"  "}]})"), "ok:   "},
        {"no text", Reply::json(200, R"({"content":[{"type":"text"},{"type":"image"}]})"), "Claude returned an empty response."},
        {"block without type", Reply::json(200, R"({"content":[{"text":"A"}]})"),
         "Could not read the Anthropic API's answer. The reply has no “type”. " + tryAgain},
        {"no content", Reply::json(200, R"({"id":"x"})"),
         "Could not read the Anthropic API's answer. The reply has no “content”. " + tryAgain},
        {"content of another kind", Reply::json(200, R"({"content":"A"})"),
         "Could not read the Anthropic API's answer. The reply's “content” is not a JSON array. " + tryAgain},
        {"invalid UTF-8", Reply::bytes("{\"content\":[{\"type\":\"text\",\"text\":\"\xff\"}]}", "application/json"),
         "Could not read the Anthropic API's answer. The reply is not valid JSON. " + tryAgain},
        {"a proxy's page with success", Reply::bytes("<html><body>Welcome</body></html>", "text/html"),
         "Could not read the Anthropic API's answer. The reply is not valid JSON. " + tryAgain},
        {"unauthorized", Reply::json(401, "B"), "Anthropic API error (HTTP 401): B. Check the API key in Settings → Engines & Keys."},
        {"the service's own message, not its JSON",
         Reply::json(401, R"({"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}})"),
         "Anthropic API error (HTTP 401): invalid x-api-key. Check the API key in Settings → Engines & Keys."},
        {"overloaded", Reply::json(529, R"({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})"),
         "Anthropic API error (HTTP 529): Overloaded"},
        {"server error, body not UTF-8", withStatus(Reply::bytes("\xfe"), 503),
         "Anthropic API error (HTTP 503): Service Unavailable"},
        {"a proxy's page", withStatus(Reply::bytes("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n", "text/html"), 502), "Anthropic API error (HTTP 502): Bad Gateway"},
        {"a gateway's message", Reply::json(403, R"({"message":"Forbidden"})"),
         "Anthropic API error (HTTP 403): Forbidden. Check the API key in Settings → Engines & Keys."},
        {"only the kind of error", Reply::json(500, R"({"error":{"type":"api_error","code":"internal"}})"),
         "Anthropic API error (HTTP 500): Internal Server Error (api_error, internal)"},
    };
    // All replies are scripted before the first ask. The fake serves a path's replies in order, so
    // case i receives reply i.
    for (const auto& c : cases)
        server.script("POST", "/v1/messages", c.reply);
    // The 1024 passed here is the max_tokens value checked in the request body below.
    AnthropicChatService engine(http, settings, QStringLiteral("sk-ant"), QStringLiteral("claude-sonnet-4-5"), 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The history passes through in its given order, even starting with an assistant turn, and
        // the question is appended after it as the last user message.
        EXPECT_EQ(outcomeText(ask(engine, {said(ChatMessage::Role::assistant, QStringLiteral("Earlier")),
                                           said(ChatMessage::Role::user, QStringLiteral("Then"))})),
                  c.expected);
    }
    // One request per case shows that no failure was retried. The ASSERT also guards the front()
    // call that follows.
    ASSERT_EQ(server.requests().size(), std::size(cases));
    // Every case sends the same body, so checking the first request is enough.
    const FakeApiServer::Request sent = server.requests().front();
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    // For Anthropic, the system prompt is a top-level "system" member and not a message.
    const QJsonObject expected{
        {"model", "claude-sonnet-4-5"},
        {"max_tokens", 1024},
        {"system", ChatPrompts::systemPrompt(QStringLiteral("Ana: hi"))},
        {"messages", QJsonArray{QJsonObject{{"role", "assistant"}, {"content", "Earlier"}},
                                QJsonObject{{"role", "user"}, {"content", "Then"}},
                                QJsonObject{{"role", "user"}, {"content", "Who spoke?"}}}},
    };
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), expected);
}

TEST_F(CloudChatTest, OpenAIRequestAndReplies)
{
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"first choice only", Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"One"}},{"message":{"role":"assistant","content":"Two"}}]})"), "ok: One"},
        {"no choices", Reply::json(200, R"({"choices":[]})"), "OpenAI returned an empty response."},
        {"null content", Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})"), "OpenAI returned an empty response."},
        {"message without role", Reply::json(200, R"({"choices":[{"message":{"content":"x"}}]})"),
         "Could not read the OpenAI API's answer. The reply has no “role”. " + tryAgain},
        {"a null message", Reply::json(200, R"({"choices":[{"message":null}]})"),
         "Could not read the OpenAI API's answer. The reply's “message” is not a JSON object. " + tryAgain},
        {"rate limited", Reply::json(429, "B"), "OpenAI API error (HTTP 429): B"},
        {"a service page", withStatus(Reply::bytes("<!DOCTYPE html><html><body>down</body></html>", "text/html"), 503),
         "OpenAI API error (HTTP 503): Service Unavailable"},
        {"forbidden", Reply::json(403, R"({"error": {"message": "Project does not have access.", "type": "invalid_request_error"}})"),
         "OpenAI API error (HTTP 403): Project does not have access. Check the API key in Settings → Engines & Keys."},
    };
    for (const auto& c : cases)
        server.script("POST", "/v1/chat/completions", c.reply);
    OpenAIChatService engine(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"), 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No history is passed here, so the messages are just the system prompt and the question.
        EXPECT_EQ(outcomeText(ask(engine)), c.expected);
    }
    ASSERT_EQ(server.requests().size(), std::size(cases));
    const FakeApiServer::Request sent = server.requests().front();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-open");
    // header() returns an empty string for an absent header, so this shows that no Anthropic
    // version header leaks into OpenAI requests.
    EXPECT_EQ(sent.header("anthropic-version"), "");
    // For OpenAI, the system prompt is sent as the first message, with role "system".
    const QJsonObject expected{
        {"model", "gpt-4o"},
        {"max_tokens", 1024},
        {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", ChatPrompts::systemPrompt(QStringLiteral("Ana: hi"))}},
                                QJsonObject{{"role", "user"}, {"content", "Who spoke?"}}}},
    };
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), expected);

    // This request's outcome is ignored; only its body is read, to check that this model gets its
    // limit as max_completion_tokens rather than max_tokens.
    OpenAIChatService reasoning(http, settings, QStringLiteral("k"), QStringLiteral("gpt-5"), 1024);
    ask(reasoning);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().back().body).object();
    EXPECT_EQ(body.value("max_completion_tokens"), 1024);
    EXPECT_FALSE(body.contains("max_tokens"));
}

// A question that gets no answer names the service and its server, so a wrong
// address in the settings or a dead line shows for what it is; the kind stays.
TEST_F(CloudChatTest, NoAnswerNamesTheServiceAndItsServer)
{
    Reply silent = Reply::json(200, R"({"content":[{"type":"text","text":"late"}]})");
    // The 30 s delay is far past the 1 s silence wait, so the silence timer always fires first and
    // gives the timedOut kind.
    silent.delay = std::chrono::seconds(30);
    server.script("POST", "/v1/messages", silent);
    AnthropicChatService claude(http, settings, QStringLiteral("k"), QStringLiteral("claude"), 100,
                                {.silence = std::chrono::seconds(1)});
    const TaskOutcome<QString> timedOut = ask(claude);
    ASSERT_TRUE(timedOut.errorAs<HttpError>()) << outcomeText(timedOut);
    EXPECT_EQ(timedOut.errorAs<HttpError>()->kind(), HttpError::Kind::timedOut);
    EXPECT_EQ(outcomeText(timedOut), QStringLiteral("The Anthropic API at %1 did not answer for 1 second, so Mirvel "
                                                    "stopped waiting. Check the internet connection, or try again later.")
                                         .arg(server.address())
                                         .toStdString());

    // Nothing listens on port 1 of the loopback address.
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), QStringLiteral("http://127.0.0.1:1"));
    OpenAIChatService gpt(http, settings, QStringLiteral("k"), QStringLiteral("gpt-4o"), 1024);
    const TaskOutcome<QString> refused = ask(gpt);
    ASSERT_TRUE(refused.errorAs<HttpError>()) << outcomeText(refused);
    EXPECT_EQ(refused.errorAs<HttpError>()->kind(), HttpError::Kind::transport);
    EXPECT_EQ(outcomeText(refused), "The connection to the OpenAI API at 127.0.0.1:1 failed: Connection refused. "
                                    "Check the internet connection and try again.");
}

TEST_F(CloudChatTest, AnAnswerThatNeverEndsIsDroppedAtTheCapOfAModelAnswer)
{
    // 64 KiB of spaces are sent again and again. 256u << 20 is 268,435,456 bytes, and the check
    // below requires the client to give up before 128u << 20, which is 134,217,728 bytes.
    Reply endless = Reply::bytes(QByteArray(64 * 1024, ' '));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 256u << 20;  // a client that never stops reading fails here instead of hanging
    server.script("POST", "/v1/messages", endless);
    AnthropicChatService engine(http, settings, QStringLiteral("k"), QStringLiteral("claude-sonnet-4-5"), 1024);

    const TaskOutcome<QString> outcome = ask(engine);

    ASSERT_TRUE(outcome.errorAs<HttpError>()) << outcomeText(outcome);
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge);
    // Stopped long before the server would have given up.
    EXPECT_LT(server.endlessBytesSent(), 128u << 20);
}

// TearDown clears both stored keys, so a key set by one table row cannot carry over past the test.
class ChatResolverTest : public ::testing::Test {
protected:
    void TearDown() override { cloud.storeKeys(std::nullopt, std::nullopt); }
    CloudServiceFixture cloud;
    HttpClient http;
    ModelPreferences preferences{cloud.settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    // ChatEngines bundles the HTTP client, settings, keys, preferences and the system model; both
    // makeChatProvider and chatProviderLabel read from it.
    ChatEngines engines{http, cloud.settings, cloud.keys, preferences, *systemModel};
};

TEST_F(ChatResolverTest, EngineAndLabelTable)
{
    const std::optional<QString> none;
    const QString noKey = QStringLiteral(
        "No chat engine configured. Open Settings (Ctrl+,) and paste an Anthropic or OpenAI key, or pick a Qwen3 "
        "engine in Engines & Keys.");
    const struct {
        const char* engine;
        const char* tier;
        std::optional<QString> anthropic;
        std::optional<QString> openAI;
        QString chosen;
        std::optional<QString> label;
    } cases[] = {
        {"cloud", "balanced", none, none, noKey, none},
        {"cloud", "balanced", QString(), QStringLiteral("o"), "OpenAI gpt-4o", QStringLiteral("OpenAI GPT")},
        {"cloud", "premium", none, QStringLiteral("o"), "OpenAI gpt-5", QStringLiteral("OpenAI GPT")},
        {"auto", "premium", QStringLiteral("a"), QStringLiteral("o"), "Anthropic claude-opus-4-5", QStringLiteral("Claude")},
        {"auto", "nonsense", QStringLiteral("a"), none, "Anthropic claude-sonnet-4-5", QStringLiteral("Claude")},
        {"nonsense", "economy", none, QStringLiteral("o"), "OpenAI gpt-4o-mini", QStringLiteral("OpenAI GPT")},
        {"mlxQwen3-8B", "balanced", QStringLiteral("a"), none,
         "The Qwen3 8B model isn't downloaded yet. Open Settings → Engines & Keys to download it.", QStringLiteral("Qwen3 8B")},
        {"mlxQwen3-4B", "balanced", none, none,
         "The Qwen3 4B model isn't downloaded yet. Open Settings → Engines & Keys to download it.", QStringLiteral("Qwen3 4B")},
    };
    // The rows show that unknown engine or tier names do not throw. "nonsense" with economy still
    // yields an OpenAI model, a local engine whose model isn't downloaded throws a message naming
    // it, and with no keys and a cloud engine there is no label at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " " + c.tier);
        cloud.settings.setString(Setting::notesEngine.key, QString::fromLatin1(c.engine));
        cloud.settings.setString(Setting::modelTier.key, QString::fromLatin1(c.tier));
        cloud.storeKeys(c.anthropic, c.openAI);
        QString chosen;
        // makeChatProvider throws ChatProviderError when it cannot build an engine. Its message
        // replaces the model name in chosen, so one column checks both kinds of result.
        try {
            const std::unique_ptr<ChatProvider> engine = makeChatProvider(engines);
            // The concrete class is found with dynamic_cast. A provider of any other class leaves
            // chosen empty, and the comparison then fails.
            if (auto* anthropic = dynamic_cast<AnthropicChatService*>(engine.get()))
                chosen = QStringLiteral("Anthropic ") + anthropic->model();
            else if (auto* openAI = dynamic_cast<OpenAIChatService*>(engine.get()))
                chosen = QStringLiteral("OpenAI ") + openAI->model();
        } catch (const ChatProviderError& error) {
            chosen = error.message();
        }
        EXPECT_EQ(chosen, c.chosen);
        // The label is checked even when construction threw; for example, a local model that isn't
        // downloaded still has its label.
        EXPECT_EQ(chatProviderLabel(engines), c.label);
    }
}

}  // namespace

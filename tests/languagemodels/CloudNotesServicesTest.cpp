/*
 * Tests the notes side of the cloud services. The Anthropic service asks for notes through a
 * forced tool call, and the OpenAI service through a strict JSON-schema response format. Each must
 * turn a scripted reply, an HTTP error, a trickling or endless answer, or a refused connection
 * into notes or a specific error. The refinement calls (critique, clarifying questions, refine)
 * are checked for the model, token limit and schema each request carries. The fixture's fake
 * server records every request, and lastBody and member read back the JSON that was sent, so each
 * test scripts replies first, calls the service, then compares both the request and the outcome.
 */
#include "support/CloudServiceFixture.h"

#include "languagemodels/CloudNotesServices.h"
#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/NotesReplySchema.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"
#include "platform/HttpClient.h"
#include "platform/JsonDecoding.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>

#include <variant>

#include <gtest/gtest.h>

using Reply = FakeApiServer::Reply;

namespace {

// The sample notes include a null assignee, a non-ASCII due text and a takeaway made only of
// spaces. The first test checks that the due text survives and that takeaways end up absent.
const QByteArray goodNotes = R"({"summary":"We shipped.","topics":[{"title":"Launch","bullets":["Date set"]}],
    "decisions":["Ship Friday"],"action_items":[{"description":"Email","assignee":null,"due":"mañana"}],
    "open_questions":[],"next_steps":["Demo"],"key_takeaways":["  "]})";

// The text a failure shows, or "<ok>" for a success; a JSON decoding error
// (which shows the platform's own words) is named by its kind instead.
template <typename Value>
std::string outcomeText(const TaskOutcome<Value>& outcome)
{
    if (outcome.value)
        return "<ok>";
    // The template keyword is needed because errorAs is a member template called through a type
    // that depends on Value.
    if (auto error = outcome.template errorAs<NotesProviderError>())
        return error->what();
    return "<other error>";
}

// Reported when the reply has no tool_use block with input to read, as with text-only content.
const std::string noToolUse = "The Anthropic API sent an unexpected reply: no tool_use block in response. Try again; "
                              "if it keeps happening, choose another engine in Settings → Engines & Keys.";

// Copies the reply by value and changes only its status, so raw bodies from Reply::bytes can stand
// as 500 or 503 pages.
Reply withStatus(Reply reply, int status)
{
    reply.status = status;
    return reply;
}

// The member at a path of object keys and array indexes in the last request's body.
QJsonValue member(const QJsonObject& body, std::initializer_list<std::variant<const char*, int>> path)
{
    // Each step either indexes an array or looks up a key. A wrong step yields an undefined value,
    // and later steps keep yielding empty or undefined values, so a bad path fails the comparison
    // instead of crashing.
    QJsonValue value = body;
    for (const auto& step : path) {
        if (std::holds_alternative<int>(step))
            value = value.toArray().at(std::get<int>(step));
        else
            value = value.toObject().value(QLatin1String(std::get<const char*>(step)));
    }
    return value;
}

class CloudNotesServicesTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    // The template is a parameter, so a test can rebuild the exact prompt the service should send
    // by calling buildNotesPrompt on the same request.
    NotesRequest request(NotesTemplate notesTemplate = NotesTemplate::briefing) const
    {
        NotesRequest made;
        made.transcript = QStringLiteral("Ana: We ship Friday.");
        made.language = QStringLiteral("en");
        made.notesTemplate = notesTemplate;
        return made;
    }

    TaskOutcome<MeetingNotes> generate(NotesProvider& service, NotesTemplate notesTemplate = NotesTemplate::briefing)
    {
        return outcomeOf(service.generateNotes(request(notesTemplate)));
    }

    HttpClient http;
};

TEST_F(CloudNotesServicesTest, AnthropicRequestIsTheForcedToolCall)
{
    // The reply carries goodNotes as the input of the tool call, which the service must read back
    // as notes.
    server.script("POST", "/v1/messages", anthropicTool(goodNotes));
    AnthropicNotesService service(http, settings, QStringLiteral("sk-ant"), QStringLiteral("claude-sonnet-4-5"));
    const TaskOutcome<MeetingNotes> outcome = generate(service, NotesTemplate::keyTakeaways);
    ASSERT_TRUE(outcome.value) << outcomeText(outcome);

    const FakeApiServer::Request sent = server.requests().back();
    EXPECT_EQ(sent.path, "/v1/messages");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.header("authorization"), "");
    // The body is sent as compact JSON, with no newlines.
    EXPECT_FALSE(sent.body.contains('\n'));
    // The tool is forced by name through tool_choice, the limit is fixed at 8192, and the schema
    // is the same one the OpenAI request uses, so both services ask for identical notes.
    const QJsonObject expected{
        {"model", "claude-sonnet-4-5"},
        {"max_tokens", 8192},
        {"tools", QJsonArray{QJsonObject{{"name", "save_meeting_notes"},
                                         {"description", "Save the structured notes extracted from the meeting transcript."},
                                         {"input_schema", meetingNotesJSONSchema()}}}},
        {"tool_choice", QJsonObject{{"type", "tool"}, {"name", "save_meeting_notes"}}},
        {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", buildNotesPrompt(request(NotesTemplate::keyTakeaways))}}}},
    };
    EXPECT_EQ(lastBody(), expected);

    const MeetingNotes& notes = *outcome.value;
    // The provider label joins a display name with the model in parentheses, and the service
    // reports the same label before any notes exist.
    EXPECT_EQ(notes.provider, QStringLiteral("Claude (claude-sonnet-4-5)"));
    EXPECT_EQ(service.providerName(), notes.provider);
    EXPECT_EQ(notes.templateRaw, QStringLiteral("keyTakeaways"));
    EXPECT_EQ(notes.decisions, QStringList{QStringLiteral("Ship Friday")});
    EXPECT_EQ(notes.actionItems[0].due, QStringLiteral("mañana"));
    EXPECT_FALSE(notes.keyTakeaways.has_value());
}

// In this table, untyped blocks are skipped, but a bare string among the blocks fails the whole
// content. A tool_use block with no input is not passed over in favour of a later one. Failed HTTP
// statuses follow the same message rules as chat, with the key hint only for 403.
TEST_F(CloudNotesServicesTest, AnthropicReplies)
{
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"only text blocks", Reply::json(200, R"({"content":[{"type":"text","text":"no"}]})"), noToolUse},
        {"first tool_use has no input",
         Reply::json(200, R"({"content":[{"type":"tool_use"},{"type":"tool_use","input":{"summary":"s"}}]})"), noToolUse},
        {"untyped blocks are skipped", Reply::json(200, R"({"content":[{"type":7},{"type":"tool_use","input":{"summary":"s"}}]})"),
         "<ok>"},
        {"a string among the blocks", Reply::json(200, R"({"content":["x",{"type":"tool_use","input":{"summary":"s"}}]})"),
         "The Anthropic API sent an unexpected reply: missing content array. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"no content", Reply::json(200, R"({"id":"msg"})"), "The Anthropic API sent an unexpected reply: missing content array. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"not an object", Reply::json(200, R"([1])"), "The Anthropic API sent an unexpected reply: missing content array. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"a page in place of the reply", Reply::bytes("<html>proxy</html>", "text/html"),
         "The Anthropic API sent an unexpected reply: the reply is not JSON. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"input without summary", anthropicTool(R"({"topics":[]})"),
         "Could not read the Anthropic API's answer. The model's response is missing the required field “summary”. "
         "Try again."},
        {"input that is no object", anthropicTool(R"("text")"),
         "Could not read the Anthropic API's answer. The model's response is not a JSON object. Try again."},
        {"rate limited", Reply::json(429, "ok"), "Anthropic API error (HTTP 429): ok"},
        {"server error with a body that is not UTF-8", withStatus(Reply::bytes("\xff\xfe oops", "text/plain"), 500),
         "Anthropic API error (HTTP 500): Internal Server Error"},
        {"a proxy's page", withStatus(Reply::bytes("<html><head><title>503 Service Temporarily Unavailable</title>"
                                                   "</head><body></body></html>", "text/html"), 503),
         "Anthropic API error (HTTP 503): Service Unavailable"},
        {"a refused key", Reply::json(403, R"({"message":"Forbidden"})"),
         "Anthropic API error (HTTP 403): Forbidden. Check the API key in Settings → Engines & Keys."},
    };
    // The fake answers a path's requests in the order its replies were scripted.
    for (const auto& c : cases)
        server.script("POST", "/v1/messages", c.reply);
    // A fresh service is built for each case, while the replies still come in scripted order, one
    // per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnthropicNotesService service(http, settings, QStringLiteral("k"), QStringLiteral("claude-haiku-4-5"));
        EXPECT_EQ(outcomeText(generate(service)), c.expected);
    }
}

TEST_F(CloudNotesServicesTest, OpenAIRequestAndReplies)
{
    // In this table, null content and an empty choices list both count as empty content, while an
    // empty string fails JSON parsing with "no value". Any choice without a message makes the
    // whole reply invalid, even when the first choice is fine. A topic lacking its bullets still
    // yields notes.
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"no choices", Reply::json(200, R"({"choices":[]})"), "The OpenAI API sent an unexpected reply: empty message content. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"null content", openAIContent("null"), "The OpenAI API sent an unexpected reply: empty message content. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"empty content", openAIContent(R"("")"),
         "Could not read the OpenAI API's answer. The model's response wasn't valid JSON: no value. Try again."},
        {"no choices member", Reply::json(200, R"({"id":"x"})"), "The OpenAI API sent an unexpected reply: the reply is not a chat completion. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"a later choice without message",
         Reply::json(200, R"({"choices":[{"message":{"content":"{\"summary\":\"s\"}"}},{"index":1}]})"),
         "The OpenAI API sent an unexpected reply: the reply is not a chat completion. Try again; if it keeps happening, choose another engine in Settings → Engines & Keys."},
        {"content with one bad list", openAIContent(jsonString(R"({"summary":"s","topics":[{"title":"t"}],"decisions":["d"]})")),
         "<ok>"},
        {"unauthorized", Reply::json(401, R"({"error":"bad key"})"), "OpenAI API error (HTTP 401): bad key. Check the API key in Settings → Engines & Keys."},
        {"only the kind of error", Reply::json(500, R"({"error":{"type":"api_error","code":"internal"}})"),
         "OpenAI API error (HTTP 500): Internal Server Error (api_error, internal)"},
    };
    // The fake answers a path's requests in the order its replies were scripted.
    server.script("POST", "/v1/chat/completions", openAIContent(jsonString(goodNotes)));
    // The goodNotes reply scripted just before these serves the first generate below, and the
    // table's replies follow in order.
    for (const auto& c : cases)
        server.script("POST", "/v1/chat/completions", c.reply);
    // A single service is reused for the request check and every case after it.
    OpenAINotesService service(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"));
    const TaskOutcome<MeetingNotes> outcome = generate(service);
    ASSERT_TRUE(outcome.value) << outcomeText(outcome);
    EXPECT_EQ(outcome.value->provider, QStringLiteral("OpenAI (gpt-4o)"));
    const FakeApiServer::Request sent = server.requests().back();
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-open");
    EXPECT_EQ(sent.header("x-api-key"), "");
    // Strict JSON-schema mode is named "meeting_notes" and uses the same schema as the Anthropic
    // tool.
    const QJsonObject expected{
        {"model", "gpt-4o"},
        {"max_tokens", 8192},
        {"response_format", QJsonObject{{"type", "json_schema"},
                                        {"json_schema", QJsonObject{{"name", "meeting_notes"},
                                                                    {"strict", true},
                                                                    {"schema", meetingNotesJSONSchema()}}}}},
        {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", buildNotesPrompt(request())}}}},
    };
    EXPECT_EQ(lastBody(), expected);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeText(generate(service)), c.expected);
    }
}

TEST_F(CloudNotesServicesTest, ReasoningModelsGetTheirTokenLimitMember)
{
    server.script("POST", "/v1/chat/completions", openAIContent(jsonString(R"({"summary":"s"})")));
    // Both of these models get the limit as max_completion_tokens, with no max_tokens member.
    for (const char* model : {"gpt-5", "o3-mini"}) {
        OpenAINotesService service(http, settings, QStringLiteral("k"), QString::fromLatin1(model));
        ASSERT_TRUE(generate(service).value);
        EXPECT_EQ(lastBody().value("max_completion_tokens"), 8192) << model;
        EXPECT_FALSE(lastBody().contains("max_tokens")) << model;
    }
}

TEST_F(CloudNotesServicesTest, RefinementUsesSmallModelsForReviewAndTheTierModelForTheRevision)
{
    MeetingNotes draft;
    draft.summary = QStringLiteral("Draft");
    AnthropicNotesService anthropic(http, settings, QStringLiteral("k"), QStringLiteral("claude-opus-4-5"));

    // Four replies are scripted in the order of the four calls that follow: critique, clarifying
    // questions, critique again, then refine. The first reply's seven critiques have a null, an
    // empty or a missing suggestion, and all of them are kept.
    server.script("POST", "/v1/messages", anthropicTool(R"({"critiques":[
        {"section":"topics","issue":"1","suggestion":null},{"section":"topics","issue":"2","suggestion":""},
        {"section":"topics","issue":"3"},{"section":"topics","issue":"4"},{"section":"topics","issue":"5"},
        {"section":"topics","issue":"6"},{"section":"topics","issue":"7"}]})"));
    server.script("POST", "/v1/messages", Reply::json(200, R"({"id":"x"})"));
    server.script("POST", "/v1/messages", anthropicTool(R"({"critiques":[{"section":"topics"}]})"));
    server.script("POST", "/v1/messages", anthropicTool(R"({"summary":"Better"})"));
    const TaskOutcome<QList<Critique>> critiques = outcomeOf(anthropic.critique(QStringLiteral("T"), draft));
    ASSERT_TRUE(critiques.value) << outcomeText(critiques);
    EXPECT_EQ(critiques.value->size(), 7);
    // The critique step sends a smaller model than the one the service was built with, capped at
    // 4096 tokens and forced to the save_critiques tool.
    EXPECT_EQ(lastBody().value("model"), "claude-haiku-4-5");
    EXPECT_EQ(lastBody().value("max_tokens"), 4096);
    EXPECT_EQ(lastBody().value("tool_choice").toObject().value("name"), "save_critiques");
    EXPECT_EQ(member(lastBody(), {"tools", 0, "input_schema"}).toObject(), CritiqueSchema::jsonSchema());
    EXPECT_EQ(member(lastBody(), {"messages", 0, "content"}).toString(), buildCritiquePrompt(QStringLiteral("T"), draft));

    // A reply without content fails this step with the no-tool-use message, whereas in notes
    // generation the same reply reports a missing content array.
    EXPECT_EQ(outcomeText(outcomeOf(anthropic.clarifyingQuestions(QStringLiteral("T"), draft))),
              noToolUse);
    EXPECT_EQ(member(lastBody(), {"tools", 0, "name"}).toString(), QStringLiteral("save_clarification_questions"));

    // One critique that lacks its issue fails the whole list.
    EXPECT_EQ(outcomeText(outcomeOf(anthropic.critique(QStringLiteral("T"), draft))),
              "Could not read the Anthropic API's answer. The model's response is missing the required field “issue”. "
              "Try again.");

    // Refine goes back to the service's own model and the template it is given; the two empty
    // lists are passed as they are.
    const TaskOutcome<MeetingNotes> revised = outcomeOf(anthropic.refine(QStringLiteral("T"), draft, {}, {}, NotesTemplate::generalNotes));
    ASSERT_TRUE(revised.value) << outcomeText(revised);
    EXPECT_EQ(revised.value->provider, QStringLiteral("Claude (claude-opus-4-5)"));
    EXPECT_EQ(revised.value->templateRaw, QStringLiteral("generalNotes"));
    EXPECT_EQ(lastBody().value("model"), "claude-opus-4-5");
    EXPECT_EQ(member(lastBody(), {"tools", 0, "description"}).toString(), QStringLiteral("Save the refined structured meeting notes."));

    OpenAINotesService openAI(http, settings, QStringLiteral("k"), QStringLiteral("gpt-5"));
    server.script("POST", "/v1/chat/completions", openAIContent(jsonString(R"({"questions":[{"question":"Q","context":"C","suggestedAnswer":""}]})")));
    server.script("POST", "/v1/chat/completions", openAIContent(jsonString(R"({"summary":"Better"})")));
    // Clarifying questions for the OpenAI service use a smaller model with max_tokens 4096, while
    // refine below keeps the service's model and therefore sends max_completion_tokens.
    const TaskOutcome<QList<ClarificationQuestion>> questions = outcomeOf(openAI.clarifyingQuestions(QStringLiteral("T"), draft));
    ASSERT_TRUE(questions.value) << outcomeText(questions);
    // An empty suggested answer stays an empty string rather than becoming absent.
    EXPECT_EQ(questions.value->at(0).suggestedAnswer, QString());
    EXPECT_EQ(lastBody().value("model"), "gpt-4o-mini");
    EXPECT_EQ(lastBody().value("max_tokens"), 4096);
    EXPECT_EQ(member(lastBody(), {"response_format", "json_schema", "name"}).toString(), QStringLiteral("clarification_questions"));

    ASSERT_TRUE(outcomeOf(openAI.refine(QStringLiteral("T"), draft, {}, {}, NotesTemplate::briefing)).value);
    EXPECT_EQ(lastBody().value("max_completion_tokens"), 4096);
    EXPECT_EQ(member(lastBody(), {"response_format", "json_schema", "name"}).toString(), QStringLiteral("meeting_notes"));
}

}  // namespace

TEST_F(CloudNotesServicesTest, NotesThatNeverEndAreDroppedAtTheCapOfAModelAnswer)
{
    // As in the chat test, 256u << 20 bytes is where the server cuts off, and the client must stop
    // below 128u << 20.
    Reply endless = Reply::bytes(QByteArray(64 * 1024, ' '));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 256u << 20;  // a client that never stops reading fails here instead of hanging
    server.script("POST", "/v1/chat/completions", endless);
    OpenAINotesService service(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"));

    const TaskOutcome<MeetingNotes> outcome = generate(service);

    ASSERT_TRUE(outcome.errorAs<HttpError>()) << outcomeText(outcome);
    EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge);
    // Stopped long before the server would have given up.
    EXPECT_LT(server.endlessBytesSent(), 128u << 20);
}

// An answer sent a byte at a time never falls silent for long: each vendor's
// notes are given up at the service's deadline, naming the server.
TEST_F(CloudNotesServicesTest, NotesThatTrickleInAreGivenUpAtTheDeadline)
{
    // Both replies are valid notes, trickled out, so only the 800 ms deadline can end them. Unlike
    // a silent server, this gives the tooSlow kind, and the message states "1 second".
    Reply anthropic = anthropicTool(R"({"summary":"S"})");
    anthropic.delivery = FakeApiServer::Delivery::trickle;
    Reply openAI = openAIContent(jsonString(R"({"summary":"S"})"));
    openAI.delivery = FakeApiServer::Delivery::trickle;
    server.script("POST", "/v1/messages", anthropic);
    server.script("POST", "/v1/chat/completions", openAI);
    const std::chrono::milliseconds deadline(800);
    AnthropicNotesService claude(http, settings, QStringLiteral("sk-ant"), QStringLiteral("claude-sonnet-4-5"), deadline);
    OpenAINotesService gpt(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"), deadline);
    const std::pair<NotesProvider*, QString> services[] = {{&claude, "Anthropic API"}, {&gpt, "OpenAI API"}};
    for (const auto& [service, name] : services) {
        // The trace names each service, so a failure shows which vendor broke.
        SCOPED_TRACE(service->providerName().toStdString());
        const TaskOutcome<MeetingNotes> outcome = generate(*service);
        ASSERT_TRUE(outcome.errorAs<HttpError>()) << outcomeText(outcome);
        EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::tooSlow);
        EXPECT_EQ(outcome.errorAs<HttpError>()->message(),
                  QStringLiteral("The %1 at %2 was too slow: its answer was not complete after 1 second, so Mirvel "
                                 "stopped waiting. Try again later.")
                      .arg(name, server.address()));
    }
}

// Notes that reach no server name the service and the address they went to.
TEST_F(CloudNotesServicesTest, AnUnreachableServiceIsNamedWithItsServer)
{
    // Nothing listens on port 1 of the loopback address.
    for (const auto service : {ServiceHosts::Service::anthropic, ServiceHosts::Service::openAI})
        settings.setString(ServiceHosts::settingsKey(service), QStringLiteral("http://127.0.0.1:1"));
    // Both hosts point to a refused port, so each service must report the transport kind with
    // host:port, without the scheme.
    AnthropicNotesService claude(http, settings, QStringLiteral("sk-ant"), QStringLiteral("claude-sonnet-4-5"));
    OpenAINotesService gpt(http, settings, QStringLiteral("sk-open"), QStringLiteral("gpt-4o"));
    const std::pair<NotesProvider*, QString> services[] = {{&claude, "Anthropic API"}, {&gpt, "OpenAI API"}};
    for (const auto& [service, name] : services) {
        SCOPED_TRACE(service->providerName().toStdString());
        const TaskOutcome<MeetingNotes> outcome = generate(*service);
        ASSERT_TRUE(outcome.errorAs<HttpError>()) << outcomeText(outcome);
        EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::transport);
        EXPECT_EQ(outcome.errorAs<HttpError>()->message(),
                  QStringLiteral("The connection to the %1 at 127.0.0.1:1 failed: Connection refused. Check the "
                                 "internet connection and try again.")
                      .arg(name));
    }
}

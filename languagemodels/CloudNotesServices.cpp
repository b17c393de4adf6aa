/*
 * Runs the four notes steps (draft notes, critique, clarifying questions and refinement) against
 * two cloud vendors. Each step builds one request with CloudNotesRequests: a forced tool for
 * Anthropic, or a strict response format for OpenAI. It hands that request to askAnthropic or
 * askOpenAI, which set the service's deadline, send it through sendToService and pull the
 * structured JSON out of the reply. The step then decodes that JSON with decodeStructured, or with
 * notesFrom for draft and refined notes. Nothing is kept between calls.
 */
#include "languagemodels/CloudNotesServices.h"

#include "languagemodels/CloudNotesRequests.h"
#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesReplySchema.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"
#include "platform/ServiceCall.h"

using namespace CloudNotesRequests;

namespace {

// The critic and the question pass always run on each vendor's small model.
const QString anthropicReviewModel = QStringLiteral("claude-haiku-4-5");
// Only critique and clarifyingQuestions use these small models. generateNotes and refine send
// m_model, the model the service was made with.
const QString openAIReviewModel = QStringLiteral("gpt-4o-mini");

// These are the details anthropicToolInput reports when content blocks are missing or malformed.
// The first goes with generateNotes only; the second goes with critique, clarifyingQuestions and
// refine.
const QString missingContentArray = QStringLiteral("missing content array");
const QString noToolUseBlock = QStringLiteral("no tool_use block in response");

// generateNotes and refine both call save_meeting_notes with the meeting-notes schema, so either
// reply decodes through notesFrom. Only the description differs.
Tool notesTool(const QString& description)
{
    return {QStringLiteral("save_meeting_notes"), description, meetingNotesJSONSchema()};
}

// A JSON decoding error becomes NotesProviderError::unreadableAnswer for `service`. The raw fields
// then become MeetingNotes stamped with `provider` and the template.
MeetingNotes notesFrom(ServiceHosts::Service service, const QByteArray& json, const QString& provider,
                       NotesTemplate notesTemplate)
{
    const RawMeetingNotes raw = decodeStructured(service, json, &RawMeetingNotes::decode);
    return makeMeetingNotes(raw, provider, notesTemplate);
}

// Parameters are taken by value so the request and the detail live in the coroutine frame across
// the suspension. The deadline bounds the whole answer, and the reply reader's errors pass to the
// caller.
QCoro::Task<QByteArray> askAnthropic(HttpClient& http, std::chrono::milliseconds deadline, HttpRequest request,
                                     QString missingContentDetail)
{
    request.deadline = deadline;
    auto sending = sendToService(http, ServiceHosts::Service::anthropic, std::move(request));
    const HttpReply reply = co_await sending;
    co_return anthropicToolInput(reply, missingContentDetail);
}

// This differs from askAnthropic only in how the answer is read: it is the first choice's message
// content, so no detail text is needed.
QCoro::Task<QByteArray> askOpenAI(HttpClient& http, std::chrono::milliseconds deadline, HttpRequest request)
{
    request.deadline = deadline;
    auto sending = sendToService(http, ServiceHosts::Service::openAI, std::move(request));
    const HttpReply reply = co_await sending;
    co_return openAIMessageContent(reply);
}

}  // namespace

// With m_model "m" this gives "Claude (m)", which generateNotes and refine stamp on their notes.
QString AnthropicNotesService::providerName() const
{
    return QStringLiteral("Claude (%1)").arg(m_model);
}

// The first pass uses the user's model, the larger notesTokenLimit (8192) and the full prompt
// built from the request. The request's template is carried into the result.
QCoro::Task<MeetingNotes> AnthropicNotesService::generateNotes(NotesRequest request)
{
    HttpRequest call = anthropicTool(m_settings, m_apiKey, m_model, notesTokenLimit,
                                     notesTool(QStringLiteral("Save the structured notes extracted from the meeting transcript.")),
                                     buildNotesPrompt(request));
    auto asking = askAnthropic(m_http, m_deadline, std::move(call), missingContentArray);
    const QByteArray input = co_await asking;
    co_return notesFrom(ServiceHosts::Service::anthropic, input, providerName(), request.notesTemplate);
}

// Always uses the small review model at refinementTokenLimit (4096), whatever model the service
// was made with. CritiqueSchema decodes the list.
QCoro::Task<QList<Critique>> AnthropicNotesService::critique(QString transcript, MeetingNotes notes)
{
    HttpRequest call = anthropicTool(m_settings, m_apiKey, anthropicReviewModel, refinementTokenLimit,
                                     {QStringLiteral("save_critiques"),
                                      QStringLiteral("Save the list of critiques of the draft meeting notes."),
                                      CritiqueSchema::jsonSchema()},
                                     buildCritiquePrompt(transcript, notes));
    auto asking = askAnthropic(m_http, m_deadline, std::move(call), noToolUseBlock);
    const QByteArray input = co_await asking;
    co_return decodeStructured(ServiceHosts::Service::anthropic, input, &CritiqueSchema::decode);
}

QCoro::Task<QList<ClarificationQuestion>> AnthropicNotesService::clarifyingQuestions(QString transcript,
                                                                                     MeetingNotes notes)
{
    HttpRequest call = anthropicTool(m_settings, m_apiKey, anthropicReviewModel, refinementTokenLimit,
                                     {QStringLiteral("save_clarification_questions"),
                                      QStringLiteral("Save the list of clarifying questions to ask the user."),
                                      ClarificationsSchema::jsonSchema()},
                                     buildClarificationPrompt(transcript, notes));
    auto asking = askAnthropic(m_http, m_deadline, std::move(call), noToolUseBlock);
    const QByteArray input = co_await asking;
    co_return decodeStructured(ServiceHosts::Service::anthropic, input, &ClarificationsSchema::decode);
}

// Runs on the user's model again, but capped at refinementTokenLimit (4096) rather than
// notesTokenLimit. The template arrives separately because only notesFrom uses it here.
QCoro::Task<MeetingNotes> AnthropicNotesService::refine(QString transcript, MeetingNotes notes,
                                                        QList<Critique> critiques, QList<ClarificationAnswer> answers,
                                                        NotesTemplate notesTemplate)
{
    HttpRequest call = anthropicTool(m_settings, m_apiKey, m_model, refinementTokenLimit,
                                     notesTool(QStringLiteral("Save the refined structured meeting notes.")),
                                     buildRefinePrompt(transcript, notes, critiques, answers));
    auto asking = askAnthropic(m_http, m_deadline, std::move(call), noToolUseBlock);
    const QByteArray input = co_await asking;
    co_return notesFrom(ServiceHosts::Service::anthropic, input, providerName(), notesTemplate);
}

QString OpenAINotesService::providerName() const
{
    return QStringLiteral("OpenAI (%1)").arg(m_model);
}

// Mirrors the Anthropic pass with a strict format named meeting_notes. The message content, not a
// tool input, carries the JSON.
QCoro::Task<MeetingNotes> OpenAINotesService::generateNotes(NotesRequest request)
{
    HttpRequest call = openAISchema(m_settings, m_apiKey, m_model, notesTokenLimit,
                                    responseFormat(QStringLiteral("meeting_notes"), meetingNotesJSONSchema()),
                                    buildNotesPrompt(request));
    auto asking = askOpenAI(m_http, m_deadline, std::move(call));
    const QByteArray content = co_await asking;
    co_return notesFrom(ServiceHosts::Service::openAI, content, providerName(), request.notesTemplate);
}

// Uses openAIReviewModel with the same 4096 limit. critique_result is the name given to the schema
// in the request.
QCoro::Task<QList<Critique>> OpenAINotesService::critique(QString transcript, MeetingNotes notes)
{
    HttpRequest call = openAISchema(m_settings, m_apiKey, openAIReviewModel, refinementTokenLimit,
                                    responseFormat(QStringLiteral("critique_result"), CritiqueSchema::jsonSchema()),
                                    buildCritiquePrompt(transcript, notes));
    auto asking = askOpenAI(m_http, m_deadline, std::move(call));
    const QByteArray content = co_await asking;
    co_return decodeStructured(ServiceHosts::Service::openAI, content, &CritiqueSchema::decode);
}

QCoro::Task<QList<ClarificationQuestion>> OpenAINotesService::clarifyingQuestions(QString transcript,
                                                                                  MeetingNotes notes)
{
    HttpRequest call =
        openAISchema(m_settings, m_apiKey, openAIReviewModel, refinementTokenLimit,
                     responseFormat(QStringLiteral("clarification_questions"), ClarificationsSchema::jsonSchema()),
                     buildClarificationPrompt(transcript, notes));
    auto asking = askOpenAI(m_http, m_deadline, std::move(call));
    const QByteArray content = co_await asking;
    co_return decodeStructured(ServiceHosts::Service::openAI, content, &ClarificationsSchema::decode);
}

// Reuses generateNotes' meeting_notes format and schema, so the refined answer decodes exactly
// like the draft, at the smaller refinement limit.
QCoro::Task<MeetingNotes> OpenAINotesService::refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                                     QList<ClarificationAnswer> answers, NotesTemplate notesTemplate)
{
    HttpRequest call = openAISchema(m_settings, m_apiKey, m_model, refinementTokenLimit,
                                    responseFormat(QStringLiteral("meeting_notes"), meetingNotesJSONSchema()),
                                    buildRefinePrompt(transcript, notes, critiques, answers));
    auto asking = askOpenAI(m_http, m_deadline, std::move(call));
    const QByteArray content = co_await asking;
    co_return notesFrom(ServiceHosts::Service::openAI, content, providerName(), notesTemplate);
}

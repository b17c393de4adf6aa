#pragma once

#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

#include <QJsonObject>

class SettingsStore;

// The two request envelopes the cloud notes engines use: one forced tool on
// Anthropic's messages endpoint, one strict JSON-schema response format on
// OpenAI's chat completions endpoint. One user message holds the whole prompt;
// no system prompt, no sampling settings.
namespace CloudNotesRequests {

constexpr int notesTokenLimit = 8192;
constexpr int refinementTokenLimit = 4096;

struct Tool {
    QString name;
    QString description;
    QJsonObject inputSchema;
};

// Both are sent to the service's address in `settings`.
HttpRequest anthropicTool(const SettingsStore& settings, const QString& apiKey, const QString& model, int maxTokens,
                          const Tool& tool, const QString& prompt);
// {"type":"json_schema","json_schema":{"name":…,"strict":true,"schema":…}}
QJsonObject responseFormat(const QString& name, const QJsonObject& schema);
HttpRequest openAISchema(const SettingsStore& settings, const QString& apiKey, const QString& model, int maxTokens,
                         const QJsonObject& responseFormat, const QString& prompt);

// OpenAI's reasoning models (gpt-5, the o-series) refuse "max_tokens" and take
// the same limit as "max_completion_tokens"; every other model keeps "max_tokens".
QString openAITokenLimitKey(const QString& model);

// The input of the reply's first "tool_use" block, written compactly. Throws
// NotesProviderError::httpError for a status outside 2xx, and
// NotesProviderError::unexpectedResponse for a body that is not JSON, with
// `missingContentDetail` when the content blocks are missing or malformed, or
// with "no tool_use block in response".
QByteArray anthropicToolInput(const HttpReply& reply, const QString& missingContentDetail);
// The first choice's message content. Throws NotesProviderError::httpError,
// and NotesProviderError::unexpectedResponse for a body that is not a chat
// completion or "empty message content".
QByteArray openAIMessageContent(const HttpReply& reply);

// Decodes the structured answer `service` sent, turning a decoding error into
// NotesProviderError::unreadableAnswer that says where it failed.
template <typename Decode>
auto decodeStructured(ServiceHosts::Service service, const QByteArray& json, Decode decode);

}  // namespace CloudNotesRequests

#include "languagemodels/ModelReplyJSON.h"
#include "languagemodels/NotesProviderError.h"
#include "platform/JsonDecoding.h"

template <typename Decode>
auto CloudNotesRequests::decodeStructured(ServiceHosts::Service service, const QByteArray& json, Decode decode)
{
    try {
        return decode(json);
    } catch (const JsonDecodingError& error) {
        throw NotesProviderError::unreadableAnswer(service, decodingErrorMessage(error));
    }
}

/*
 * Builds the notes-generation requests for Anthropic and OpenAI and reads their answers back as
 * raw JSON bytes. Anthropic requests force one named tool, so the answer arrives as that tool's
 * input. OpenAI requests demand a strict JSON schema through response_format. The two readers turn
 * failed statuses and malformed replies into NotesProviderError naming the service, and leave
 * decoding the returned JSON to the caller.
 */
#include "languagemodels/CloudNotesRequests.h"

#include "platform/ServiceHosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace CloudNotesRequests {

namespace {

QJsonArray userMessage(const QString& prompt)
{
    return {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}};
}

using ServiceHosts::Service;

// A non-success status throws with its status and body; on success nothing happens.
void throwUnlessSuccess(Service service, const HttpReply& reply)
{
    if (reply.isSuccess())
        return;
    throw NotesProviderError::httpError(service, reply.status, reply.body);
}

}  // namespace

HttpRequest anthropicTool(const SettingsStore& settings, const QString& apiKey, const QString& model, int maxTokens,
                          const Tool& tool, const QString& prompt)
{
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("tools"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), tool.name},
                                {QStringLiteral("description"), tool.description},
                                {QStringLiteral("input_schema"), tool.inputSchema}}}},
        {QStringLiteral("tool_choice"), QJsonObject{{QStringLiteral("type"), QStringLiteral("tool")},
                                                    {QStringLiteral("name"), tool.name}}},
        {QStringLiteral("messages"), userMessage(prompt)},
    };
    HttpRequest request = HttpRequest::jsonPost(
        ServiceHosts::url(settings, ServiceHosts::Service::anthropic, QStringLiteral("/v1/messages")), body);
    request.setHeader("x-api-key", apiKey.toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    // Notes calls use the client's model-call timeout, not the chat services' silence and deadline
    // waits.
    request.timeout = HttpClient::modelCallTimeout;
    request.largestReply = HttpClient::largestModelAnswer;
    return request;
}

QJsonObject responseFormat(const QString& name, const QJsonObject& schema)
{
    // The schema is wrapped under json_schema with strict set to true; name labels it.
    return {{QStringLiteral("type"), QStringLiteral("json_schema")},
            {QStringLiteral("json_schema"), QJsonObject{{QStringLiteral("name"), name},
                                                        {QStringLiteral("strict"), true},
                                                        {QStringLiteral("schema"), schema}}}};
}

QString openAITokenLimitKey(const QString& model)
{
    static const QRegularExpression reasoningModel(QStringLiteral("^(gpt-5|o[0-9])"));
    // The match is anchored at the start of the name: "gpt-5-mini" and "o3" get
    // max_completion_tokens, while "gpt-4o" gets max_tokens because its "o" is not first.
    return reasoningModel.match(model).hasMatch() ? QStringLiteral("max_completion_tokens")
                                                  : QStringLiteral("max_tokens");
}

HttpRequest openAISchema(const SettingsStore& settings, const QString& apiKey, const QString& model, int maxTokens,
                         const QJsonObject& format, const QString& prompt)
{
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {openAITokenLimitKey(model), maxTokens},
        {QStringLiteral("response_format"), format},
        {QStringLiteral("messages"), userMessage(prompt)},
    };
    HttpRequest request = HttpRequest::jsonPost(
        ServiceHosts::url(settings, ServiceHosts::Service::openAI, QStringLiteral("/v1/chat/completions")), body);
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.timeout = HttpClient::modelCallTimeout;
    request.largestReply = HttpClient::largestModelAnswer;
    return request;
}

QByteArray anthropicToolInput(const HttpReply& reply, const QString& missingContentDetail)
{
    throwUnlessSuccess(Service::anthropic, reply);
    QJsonValue top;
    try {
        // Any parse failure is reported as a non-JSON reply instead of passing on the decoder's
        // message.
        top = json::parse(reply.body);
    } catch (const JsonDecodingError&) {
        // A page of a proxy or a captive portal can stand in for the reply.
        throw NotesProviderError::unexpectedResponse(Service::anthropic, QStringLiteral("the reply is not JSON"));
    }
    // toObject and toArray yield empty values for wrong types, so nothing throws here and the
    // check below decides: a non-object top, a non-array content or any non-object block gets
    // missingContentDetail.
    const QJsonValue content = top.toObject().value(QStringLiteral("content"));
    const QJsonArray blocks = content.toArray();
    const bool allObjects = std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue& b) { return b.isObject(); });
    if (!top.isObject() || !content.isArray() || !allObjects)
        throw NotesProviderError::unexpectedResponse(Service::anthropic, missingContentDetail);
    for (const QJsonValue& block : blocks) {
        const QJsonObject object = block.toObject();
        // Text and other blocks are skipped; the first tool_use block decides the result.
        if (object.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("tool_use")))
            continue;
        const QJsonValue input = object.value(QStringLiteral("input"));
        // A tool_use block without input stops the search and ends in the "no tool_use block"
        // error, even when a later block has input.
        if (input.isUndefined())
            break;
        // Re-wrapped so any JSON value serialises; the decoder then judges its type.
        const QByteArray wrapped = QJsonDocument(QJsonArray{input}).toJson(QJsonDocument::Compact);
        // QJsonDocument holds only an object or an array, so the value is wrapped in a one-element
        // array and the brackets are cut off: input {"a":1} serialises as [{"a":1}] and returns as
        // {"a":1}.
        return wrapped.mid(1, wrapped.size() - 2);
    }
    throw NotesProviderError::unexpectedResponse(Service::anthropic, QStringLiteral("no tool_use block in response"));
}

namespace {

// The first choice's content, when the body is a chat completion; throws JsonDecodingError.
std::optional<QString> firstChoiceContent(const QByteArray& body)
{
    const QJsonObject top = json::object(json::parse(body));
    std::optional<QString> firstContent;
    const QJsonArray choices = json::requiredArray(top, QStringLiteral("choices"));
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QJsonObject choice = json::object(choices[i], QStringLiteral("choices"));
        const QJsonValue message = choice.value(QStringLiteral("message"));
        // A choice without message fails decoding, as the chat reader does; only the first
        // choice's content is returned.
        if (message.isUndefined())
            throw JsonDecodingError::keyNotFound(QStringLiteral("message"));
        const std::optional<QString> content =
            json::optionalString(json::object(message, QStringLiteral("message")), QStringLiteral("content"));
        if (i == 0)
            firstContent = content;
    }
    return firstContent;
}

}  // namespace

QByteArray openAIMessageContent(const HttpReply& reply)
{
    throwUnlessSuccess(Service::openAI, reply);
    std::optional<QString> firstContent;
    try {
        firstContent = firstChoiceContent(reply.body);
    } catch (const JsonDecodingError&) {
        // Every decoding failure, including a missing choices array, is reported as "not a chat
        // completion".
        throw NotesProviderError::unexpectedResponse(Service::openAI, QStringLiteral("the reply is not a chat completion"));
    }
    // No choices, or a first choice without content, ends here; an empty string still passes and
    // comes back as empty bytes.
    if (!firstContent)
        throw NotesProviderError::unexpectedResponse(Service::openAI, QStringLiteral("empty message content"));
    return firstContent->toUtf8();
}

}  // namespace CloudNotesRequests

/*
 * Implements the two cloud chat engines and their error type. Each answer builds its service's
 * JSON body from the shared prompt and the turns, then sends it through post, which applies the
 * waits and turns a non-success status into CloudChatError. The reply body then goes to replyText
 * with that service's reader. Decoding problems and empty text also become CloudChatError, each
 * worded through the service's static Wording.
 */
#include "languagemodels/CloudChatServices.h"

#include "languagemodels/ChatPrompts.h"
#include "languagemodels/CloudNotesRequests.h"
#include "platform/HttpClient.h"
#include "platform/JsonDecoding.h"
#include "platform/ServiceCall.h"
#include "platform/ServiceErrorDetail.h"
#include "platform/ServiceHosts.h"

#include <QJsonArray>

namespace {

QJsonObject message(const char* role, const QString& content)
{
    return {{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("content"), content}};
}

// The earlier turns, then the question, as chat messages.
QJsonArray turns(const QList<ChatMessage>& history, const QString& question)
{
    QJsonArray messages;
    for (const ChatMessage& earlier : history)
        messages.append(message(earlier.role == ChatMessage::Role::assistant ? "assistant" : "user", earlier.content));
    messages.append(message("user", question));
    return messages;
}

QCoro::Task<HttpReply> post(HttpClient& http, HttpRequest request, CloudChatError::Wording wording,
                            CloudChatService::Waits waits)
{
    // The service's waits replace whatever limits the request carried; largestModelAnswer is
    // passed as the reply size limit.
    request.timeout = waits.silence;
    request.deadline = waits.deadline;
    request.largestReply = HttpClient::largestModelAnswer;
    auto sending = sendToService(http, wording.service, std::move(request));
    HttpReply reply = co_await sending;
    // A non-success status throws here with its status and body, so the readers below only see
    // successful replies.
    if (!reply.isSuccess())
        throw CloudChatError::httpError(wording, reply.status, reply.body);
    co_return reply;
}

QString anthropicText(const QByteArray& body)
{
    QString text;
    const QJsonObject reply = json::object(json::parse(body));
    // The content array and each block's type are required, so a missing one throws
    // JsonDecodingError. Only "text" blocks that carry a text string are joined, so tool and other
    // blocks add nothing: blocks "Hi " and "there" give "Hi there".
    for (const QJsonValue& element : json::requiredArray(reply, QStringLiteral("content"))) {
        const QJsonObject block = json::object(element, QStringLiteral("content"));
        const QString type = json::requiredString(block, QStringLiteral("type"));
        const std::optional<QString> blockText = json::optionalString(block, QStringLiteral("text"));
        if (type == QLatin1String("text") && blockText)
            text += *blockText;
    }
    return text;
}

QString openAIText(const QByteArray& body)
{
    std::optional<QString> first;
    const QJsonObject reply = json::object(json::parse(body));
    const QJsonArray choices = json::requiredArray(reply, QStringLiteral("choices"));
    // Every choice must hold a message object with a role string, though only the first choice's
    // content is kept. No choices, or a first choice without content, yields an empty string,
    // which replyText reports as an empty response.
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QJsonObject choice = json::object(choices[i], QStringLiteral("choices"));
        const QJsonValue messageValue = choice.value(QStringLiteral("message"));
        if (messageValue.isUndefined())
            throw JsonDecodingError::keyNotFound(QStringLiteral("message"));
        const QJsonObject messageObject = json::object(messageValue, QStringLiteral("message"));
        json::requiredString(messageObject, QStringLiteral("role"));
        const std::optional<QString> content = json::optionalString(messageObject, QStringLiteral("content"));
        if (i == 0)
            first = content;
    }
    return first.value_or(QString());
}

// The reply's text, read by `read`; decoding errors and an empty text become the service's errors.
template <typename Read>
QString replyText(const HttpReply& reply, const CloudChatError::Wording& wording, Read read)
{
    QString text;
    try {
        text = read(reply.body);
    } catch (const JsonDecodingError& error) {
        throw CloudChatError::decodeFailure(wording, error);
    }
    // Empty text counts as a failure even when decoding succeeded, so a caller never receives an
    // empty answer.
    if (text.isEmpty())
        throw CloudChatError::emptyResponse(wording);
    return text;
}

}  // namespace

CloudChatError CloudChatError::httpError(const Wording& wording, int status, const QByteArray& body)
{
    return {Kind::httpError, serviceErrorMessage(wording.service, status, body)};
}

CloudChatError CloudChatError::decodeFailure(const Wording& wording, const JsonDecodingError& error)
{
    // The decoder's own message sits between the service's API name and the advice.
    return {Kind::decodeFailure, QStringLiteral("Could not read the %1's answer. %2 Try again; if it keeps happening, "
                                                "choose another engine in Settings → Engines & Keys.")
                                     .arg(apiName(wording.service), error.message())};
}

CloudChatError CloudChatError::emptyResponse(const Wording& wording)
{
    return {Kind::emptyResponse, QString::fromLatin1(wording.empty)};
}

const CloudChatError::Wording AnthropicChatService::wording{
    "Claude", ServiceHosts::Service::anthropic, "Claude returned an empty response."};

QCoro::Task<QString> AnthropicChatService::answer(QString transcript, QList<ChatMessage> history, QString question)
{
    // The transcript goes in the top-level system field rather than in messages; max_tokens is the
    // limit given at construction, 1024 from makeCloudChatProvider.
    const QJsonObject body{
        {QStringLiteral("model"), m_model},
        {QStringLiteral("max_tokens"), m_maxTokens},
        {QStringLiteral("system"), ChatPrompts::systemPrompt(transcript)},
        {QStringLiteral("messages"), turns(history, question)},
    };
    HttpRequest request = HttpRequest::jsonPost(
        ServiceHosts::url(m_settings, ServiceHosts::Service::anthropic, QStringLiteral("/v1/messages")), body);
    request.setHeader("x-api-key", m_apiKey.toUtf8());
    // The fixed API version header, the same one CloudNotesRequests sends.
    request.setHeader("anthropic-version", "2023-06-01");
    auto posting = post(m_http, std::move(request), wording, m_waits);
    const HttpReply reply = co_await posting;
    co_return replyText(reply, wording, anthropicText);
}

const CloudChatError::Wording OpenAIChatService::wording{
    "OpenAI GPT", ServiceHosts::Service::openAI, "OpenAI returned an empty response."};

QCoro::Task<QString> OpenAIChatService::answer(QString transcript, QList<ChatMessage> history, QString question)
{
    // The system prompt is the first message, ahead of the earlier turns and the question.
    QJsonArray messages{message("system", ChatPrompts::systemPrompt(transcript))};
    for (const QJsonValue& turn : turns(history, question))
        messages.append(turn);
    const QJsonObject body{
        {QStringLiteral("model"), m_model},
        {CloudNotesRequests::openAITokenLimitKey(m_model), m_maxTokens},
        {QStringLiteral("messages"), messages},
    };
    HttpRequest request = HttpRequest::jsonPost(
        ServiceHosts::url(m_settings, ServiceHosts::Service::openAI, QStringLiteral("/v1/chat/completions")), body);
    request.setHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    auto posting = post(m_http, std::move(request), wording, m_waits);
    const HttpReply reply = co_await posting;
    co_return replyText(reply, wording, openAIText);
}

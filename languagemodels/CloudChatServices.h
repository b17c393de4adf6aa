#pragma once

#include "languagemodels/ChatProvider.h"
#include "platform/ServiceHosts.h"

#include <chrono>

class HttpClient;
class SettingsStore;

class JsonDecodingError;

// Why a cloud chat service gave no answer: a failed status with its body, a
// reply that is not the expected record, or no text at all. Each names the
// service. A request that got no reply fails with HttpError in the service's
// words instead.
class CloudChatError : public UserFacingError {
public:
    enum class Kind { httpError, decodeFailure, emptyResponse };
    struct Wording {
        const char* label;              // the engine's name over its replies
        ServiceHosts::Service service;  // names a failure: "… API error (HTTP …", "the … API's answer"
        const char* empty;              // "… returned an empty response."
    };

    static CloudChatError httpError(const Wording& wording, int status, const QByteArray& body);
    // "Could not read the … API's answer." with what is wrong with it and what to try.
    static CloudChatError decodeFailure(const Wording& wording, const JsonDecodingError& error);
    static CloudChatError emptyResponse(const Wording& wording);

    Kind kind() const noexcept { return m_kind; }

private:
    CloudChatError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// What both cloud chat services are made with for one question: the HTTP
// client, the settings holding the service's address, the key as stored, the
// tier's model, the reply limit, and how long they wait.
struct CloudChatWaits {
    // Longest time without a byte moving: a service that does not answer.
    std::chrono::milliseconds silence = std::chrono::seconds(120);
    // Longest time the whole answer may take: a server that sends it a byte
    // at a time is given up then.
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
};

class CloudChatService : public ChatProvider {
public:
    using Waits = CloudChatWaits;

    CloudChatService(HttpClient& http, const SettingsStore& settings, QString apiKey, QString model, int maxTokens,
                     Waits waits = {})
        : m_http(http), m_settings(settings), m_apiKey(std::move(apiKey)), m_model(std::move(model)),
          m_maxTokens(maxTokens), m_waits(waits)
    {
    }

    const QString& model() const { return m_model; }

protected:
    HttpClient& m_http;
    const SettingsStore& m_settings;
    QString m_apiKey;
    QString m_model;
    int m_maxTokens;
    Waits m_waits;
};

// Chat through Anthropic's messages API: the meeting in the system prompt, the
// earlier turns and the question as messages, all text blocks of the reply
// joined. Keeps no state.
class AnthropicChatService : public CloudChatService {
public:
    static const CloudChatError::Wording wording;

    using CloudChatService::CloudChatService;
    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;
    QString label() const override { return QString::fromLatin1(wording.label); }
};

// Chat through OpenAI's chat completions API: the meeting as the system
// message, then the turns; the first choice's content is the answer.
class OpenAIChatService : public CloudChatService {
public:
    static const CloudChatError::Wording wording;

    using CloudChatService::CloudChatService;
    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;
    QString label() const override { return QString::fromLatin1(wording.label); }
};

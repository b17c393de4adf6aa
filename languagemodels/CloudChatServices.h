#pragma once

#include "languagemodels/ChatProvider.h"
#include "platform/ServiceHosts.h"

#include <chrono>

class HttpClient;
class SettingsStore;

// Why a cloud chat service gave no answer: a failed status with its body, a
// reply that is not the expected record, or no text at all. Each service words
// it with its vendor's name.
class CloudChatError : public UserFacingError {
public:
    enum class Kind { httpError, decodeFailure, emptyResponse };
    struct Wording {
        const char* label;              // the engine's name over its replies
        ServiceHosts::Service service;  // names a refusal: "… API error (HTTP …"
        const char* decodePrefix;       // "Could not parse … response: "
        const char* empty;              // "… returned an empty response."
    };

    static CloudChatError httpError(const Wording& wording, int status, const QByteArray& body);
    static CloudChatError decodeFailure(const Wording& wording, const QString& detail);
    static CloudChatError emptyResponse(const Wording& wording);

    Kind kind() const noexcept { return m_kind; }

private:
    CloudChatError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// What both cloud chat services are made with for one question: the HTTP
// client, the settings holding the service's address, the key as stored, the
// tier's model, the reply limit, and how long the whole answer may take (a
// server that sends it a byte at a time is given up then, named in the error).
class CloudChatService : public ChatProvider {
public:
    static constexpr std::chrono::minutes answerDeadline{5};

    CloudChatService(HttpClient& http, const SettingsStore& settings, QString apiKey, QString model, int maxTokens,
                     std::chrono::milliseconds deadline = answerDeadline)
        : m_http(http), m_settings(settings), m_apiKey(std::move(apiKey)), m_model(std::move(model)),
          m_maxTokens(maxTokens), m_deadline(deadline)
    {
    }

    const QString& model() const { return m_model; }

protected:
    HttpClient& m_http;
    const SettingsStore& m_settings;
    QString m_apiKey;
    QString m_model;
    int m_maxTokens;
    std::chrono::milliseconds m_deadline;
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

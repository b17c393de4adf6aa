#pragma once

#include "chat/ChatProvider.h"

class HttpClient;

// Why a cloud chat service gave no answer: a failed status with its body, a
// reply that is not the expected record, or no text at all. Each service words
// it with its vendor's name.
class CloudChatError : public UserFacingError {
public:
    enum class Kind { httpError, decodeFailure, emptyResponse };
    struct Wording {
        const char* httpPrefix;    // "… (HTTP "
        const char* decodePrefix;  // "Could not parse … response: "
        const char* empty;         // "… returned an empty response."
    };

    static CloudChatError httpError(const Wording& wording, int status, const QString& body);
    static CloudChatError decodeFailure(const Wording& wording, const QString& detail);
    static CloudChatError emptyResponse(const Wording& wording);

    Kind kind() const noexcept { return m_kind; }

private:
    CloudChatError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// Chat through Anthropic's messages API: the meeting in the system prompt, the
// earlier turns and the question as messages, all text blocks of the reply
// joined. Made for one question; keeps no state.
class AnthropicChatService : public ChatProvider {
public:
    static const CloudChatError::Wording wording;

    AnthropicChatService(HttpClient& http, QString apiKey, QString model, int maxTokens);
    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;

    const QString& model() const { return m_model; }

private:
    HttpClient& m_http;
    QString m_apiKey;
    QString m_model;
    int m_maxTokens;
};

// Chat through OpenAI's chat completions API: the meeting as the system
// message, then the turns; the first choice's content is the answer.
class OpenAIChatService : public ChatProvider {
public:
    static const CloudChatError::Wording wording;

    OpenAIChatService(HttpClient& http, QString apiKey, QString model, int maxTokens);
    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;

    const QString& model() const { return m_model; }

private:
    HttpClient& m_http;
    QString m_apiKey;
    QString m_model;
    int m_maxTokens;
};

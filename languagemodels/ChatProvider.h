#pragma once

#include "library/ChatMessage.h"
#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A chat engine: answers one question about one meeting, with the meeting's
// text and the earlier turns sent every time (engines keep no conversation).
// Made anew for every question. The task resumes on the awaiting thread;
// failures are thrown with their user text (the engines' own errors, the
// transport's, or ChatProviderError).
class ChatProvider {
public:
    virtual ~ChatProvider() = default;
    virtual QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) = 0;
    // The engine's name as the chat shows it over its replies ("Claude").
    virtual QString label() const = 0;
};

// Why no chat engine can be used, or why the on-device model cannot take the
// conversation.
class ChatProviderError : public UserFacingError {
public:
    enum class Kind { onDeviceUnavailable, noKeyConfigured };

    static ChatProviderError onDeviceUnavailable(const QString& reason) { return {Kind::onDeviceUnavailable, reason}; }
    static ChatProviderError noKeyConfigured();

    Kind kind() const noexcept { return m_kind; }

private:
    ChatProviderError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

#pragma once

#include "library/ChatMessage.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The one question speaker naming asks of a chat engine: the meeting text, the
// earlier messages (none here) and the question in, the engine's whole reply
// out. The chat engines of the settings stand behind it; it throws whatever
// the engine throws. Used on the main thread; the engine may work elsewhere.
class SpeakerIdentificationChat {
public:
    virtual ~SpeakerIdentificationChat() = default;
    virtual QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) = 0;
};

// Makes the chat engine the settings choose; throws when none can be used.
using SpeakerIdentificationChatFactory = std::function<std::unique_ptr<SpeakerIdentificationChat>()>;

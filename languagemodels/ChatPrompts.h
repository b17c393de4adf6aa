#pragma once

#include "library/ChatMessage.h"

#include <QList>
#include <QString>

// The fixed texts the chat engines share (English, never translated).
namespace ChatPrompts {

// The cloud engines' system prompt, holding one "{transcript}".
extern const QString systemPromptTemplate;
// The on-device engines' session instructions.
extern const QString onDeviceInstructions;

// The template with "{transcript}" replaced by the meeting text; the inserted
// text is never scanned again.
QString systemPrompt(const QString& transcript);

// The one prompt of the on-device engines: the transcript block, the earlier
// turns (when there are any) and the question.
QString buildFlatChatPrompt(const QString& transcript, const QList<ChatMessage>& history, const QString& question);

}  // namespace ChatPrompts

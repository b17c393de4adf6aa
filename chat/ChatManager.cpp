/*
 * Answers one question about a meeting's transcript and keeps the exchange in the meeting's stored
 * chat history. ask trims and checks the question, makes an engine, appends the question to the
 * stored history, awaits the answer, then appends the reply or removes the question again. A
 * single status, tagged with the recording id, covers all recordings, so one question at a time is
 * sent; errorMessage and dismissError read and clear that status.
 */
#include "chat/ChatManager.h"

#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "library/StatusFailure.h"
#include "platform/UserFacingError.h"

namespace {

QString contextText(const Recording& recording, const QString& transcript)
{
    // Without participants the transcript is sent alone; with them, a header naming them and
    // guidance on speaker labels comes first.
    if (!recording.participants || recording.participants->isEmpty())
        return transcript;
    return QStringLiteral("Meeting participants: ") + recording.participants->join(QStringLiteral(", "))
         + QStringLiteral("\n(If the transcript labels speakers as \"Name: …\", use those labels. If not, infer who said "
                          "what from context — referenced names, question/answer flow, etc. — but never invent "
                          "attributions.)\n\n")
         + transcript;
}

ChatMessage newMessage(ChatMessage::Role role, const QString& content)
{
    ChatMessage message;
    message.role = role;
    message.content = content;
    message.timestamp = QDateTime::currentDateTimeUtc();
    return message;
}

}  // namespace

ChatManager::ChatManager(ChatEngines engines, QObject* parent) : QObject(parent), m_engines(engines) {}

QCoro::Task<> ChatManager::ask(QString question, Recording recording, RecordingStore& store)
{
    question = question.trimmed();
    // An empty question is ignored silently, as is any question while another one is sending, for
    // any recording.
    if (question.isEmpty() || m_status.kind == Status::Kind::sending)
        co_return;
    const std::optional<QString> transcript = recording.speakerAttributedTranscript();
    if (!transcript || transcript->isEmpty()) {
        setStatus(Status::failed(recording.id, QStringLiteral("This recording has no transcript yet.")));
        co_return;
    }
    std::unique_ptr<ChatProvider> engine;
    try {
        // Any std::exception from making the engine becomes a failed status with its what() text.
        engine = makeChatProvider(m_engines);
    } catch (const std::exception& error) {
        setStatus(Status::failed(recording.id, QString::fromUtf8(error.what())));
        co_return;
    }

    // The question goes into the meeting as the store holds it now, never into
    // the caller's copy, which may predate a rename, new notes or a cleared chat.
    const ChatMessage asked = newMessage(ChatMessage::Role::user, question);
    // earlier is the stored history before this question and goes to the engine as context. If the
    // recording is gone from the store, it stays empty and nothing is saved.
    QList<ChatMessage> earlier;
    if (std::optional<Recording> current = store.recording(recording.id)) {
        earlier = current->chatHistory.value_or(QList<ChatMessage>());
        current->chatHistory = earlier + QList<ChatMessage>{asked};
        store.save(*current);
    }
    setStatus(Status::sending(recording.id));

    std::optional<QString> reply;
    std::exception_ptr failure;
    try {
        auto answering = engine->answer(contextText(recording, *transcript), earlier, question);
        reply = co_await answering;
    } catch (...) {
        failure = std::current_exception();
    }

    std::optional<Recording> current = store.recording(recording.id);
    if (failure) {
        // The question is removed only if it is still the last message, matched by id; messages
        // added after it, or a cleared chat, are left as they are.
        if (current && current->chatHistory && !current->chatHistory->isEmpty()
            && current->chatHistory->last().id == asked.id) {
            current->chatHistory->removeLast();
            // An emptied history becomes absent rather than an empty list.
            if (current->chatHistory->isEmpty())
                current->chatHistory.reset();
            store.save(*current);
        }
        setStatus(Status::failed(recording.id, failureText(failure)));
        co_return;
    }
    if (!current) {
        setStatus(Status::failed(recording.id, QStringLiteral("Recording was deleted before the reply arrived.")));
        co_return;
    }
    // The reply keeps the name of its engine, whatever engine is chosen later.
    ChatMessage answered = newMessage(ChatMessage::Role::assistant, *reply);
    answered.provider = engine->label();
    // The reply is appended to the history as stored now, which holds the question unless the chat
    // was cleared meanwhile.
    current->chatHistory = current->chatHistory.value_or(QList<ChatMessage>()) + QList<ChatMessage>{answered};
    store.save(*current);
    setStatus(Status::idle());
}

std::optional<QString> ChatManager::errorMessage(const QUuid& recordingId) const
{
    return failureMessage(m_status, recordingId);
}

void ChatManager::dismissError()
{
    if (hasFailed(m_status))
        setStatus(Status::idle());
}

void ChatManager::clearHistory(const QUuid& recordingId, RecordingStore& store)
{
    std::optional<Recording> current = store.recording(recordingId);
    if (!current)
        return;
    // A cleared chat is stored as absent, not as an empty list.
    current->chatHistory.reset();
    store.save(*current);
}

void ChatManager::setStatus(Status status)
{
    // statusChanged is emitted on every call, even when the status is unchanged.
    m_status = std::move(status);
    emit statusChanged();
}

/*
 * Answers a chat question with the system's on-device model and turns its context-window refusal
 * into a chat error the user can act on.
 */
#include "languagemodels/OnDeviceChatServices.h"

#include "languagemodels/ChatPrompts.h"
#include "languagemodels/OnDeviceNotesService.h"
#include "platform/SystemLanguageModel.h"

QCoro::Task<QString> OnDeviceChatService::answer(QString transcript, QList<ChatMessage> history, QString question)
{
    std::exception_ptr failure;
    try {
        // The call is started inside the try, so a failure while starting is handled the same way
        // as one while awaiting.
        auto responding = m_model.respondText(ChatPrompts::onDeviceInstructions,
                                              ChatPrompts::buildFlatChatPrompt(transcript, history, question));
        co_return co_await responding;
    } catch (...) {
        if (exceededContextWindow(std::current_exception())) {
            throw ChatProviderError::onDeviceUnavailable(QStringLiteral(
                "This conversation is too long for the on-device model. Switch the engine to Cloud (Settings → "
                "Engines & Keys) for long meetings."));
        }
        // Any other failure is kept and rethrown unchanged after the handler.
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

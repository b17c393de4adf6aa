#pragma once

#include "languagemodels/ChatProvider.h"
#include "languagemodels/MLXQwenVariant.h"

class SystemLanguageModel;

// Chat on the system's on-device model: a fresh session per question with the
// shared instructions and the flat prompt. A "too much text" error becomes the
// too-long text; other errors pass unchanged.
class OnDeviceChatService : public ChatProvider {
public:
    static inline const QString name = QStringLiteral("Apple Intelligence");

    explicit OnDeviceChatService(SystemLanguageModel& model) : m_model(model) {}
    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;
    QString label() const override { return name; }

private:
    SystemLanguageModel& m_model;
};

// The downloaded local Qwen3 models as chat sees them. Main thread.
class LocalChatModels {
public:
    virtual ~LocalChatModels() = default;
    virtual bool isDownloaded(MLXQwenVariant variant) = 0;
    // An engine on the variant's model; asked only for a downloaded variant.
    virtual std::unique_ptr<ChatProvider> makeChatService(MLXQwenVariant variant) = 0;
};

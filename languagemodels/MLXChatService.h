#pragma once

#include "languagemodels/ChatProvider.h"
#include "languagemodels/MLXQwenVariant.h"
#include "languagemodels/OnDeviceChatServices.h"

class MLXModelManager;

// The chat engine on a local Qwen3 model: a fresh session per question over
// the variant's loaded model, the flat chat prompt with thinking switched off,
// the reply without reasoning. The model comes from the manager on the main
// thread; generation runs on the worker pool. Loading and generation errors
// pass through unchanged.
class MLXChatService : public ChatProvider {
public:
    MLXChatService(MLXModelManager& models, MLXQwenVariant variant) : m_models(models), m_variant(variant) {}

    QCoro::Task<QString> answer(QString transcript, QList<ChatMessage> history, QString question) override;
    QString label() const override { return displayLabel(m_variant); }

    // The user message sent to the model.
    static QString prompt(const QString& transcript, const QList<ChatMessage>& history, const QString& question);

private:
    MLXModelManager& m_models;
    MLXQwenVariant m_variant;
};

// The local Qwen3 chat engines as the chat resolver sees them, on the model
// manager. Main thread; the manager must outlive it.
class MLXLocalChatModels : public LocalChatModels {
public:
    explicit MLXLocalChatModels(MLXModelManager& models) : m_models(models) {}
    bool isDownloaded(MLXQwenVariant variant) override;
    std::unique_ptr<ChatProvider> makeChatService(MLXQwenVariant variant) override;

private:
    MLXModelManager& m_models;
};

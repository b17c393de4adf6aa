#pragma once

#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXQwenVariant.h"

#include <QWidget>

class KeyBlock;
class KeyStore;
class ModelPreferences;
class OptionGroup;
class QFrame;
class QLabel;
class QVBoxLayout;
class SystemLanguageModel;

// Chooses the notes and chat engine, the transcription engine and the cloud
// tier, holds the two API key blocks and reopens the welcome tour. Every choice
// is stored at once; the on-device notice is worked out again, keyring reads
// and local model probes included, on every change. Main thread; owns none of the shared objects.
class EnginesAndKeysTab : public QWidget {
    Q_OBJECT
public:
    EnginesAndKeysTab(ModelPreferences& prefs, KeyStore& keys, MLXModelManager& localModels,
                      const SystemLanguageModel& onDeviceModel, QWidget* parent = nullptr);

    // The warning under the engine choice when Automatic is chosen and finds
    // no engine to fall back on, or nothing.
    static QString onDeviceNotice(const QString& storedEngine, const KeyStore& keys,
                                  const SystemLanguageModel& onDeviceModel, MLXModelManager& localModels);

    // The local model Automatic runs on without a key: the first one on disk,
    // the smaller before the larger; with none on disk the smaller, the one to
    // download. Onboarding and this tab offer the same model by it.
    static MLXQwenVariant automaticLocalModel(MLXModelManager& localModels);

    // The status line of a local Qwen3 model's row.
    static QString localModelStatus(MLXQwenVariant variant, const MLXModelManager::DownloadState& state,
                                    bool isAlreadyDownloaded);

    // A local Qwen3 model's row: its state, download progress and Download
    // button, drawn from the manager's state as it is now.
    static QFrame* localModelRow(MLXModelManager& models, MLXQwenVariant variant);

    KeyBlock* openAIBlock() const { return m_openAI; }
    KeyBlock* anthropicBlock() const { return m_anthropic; }

signals:
    // "Show Welcome Tour": whoever made the settings reopens the onboarding.
    void welcomeTourRequested();

private:
    void showStoredValues();
    void showLocalModelRow();

    ModelPreferences& m_prefs;
    KeyStore& m_keys;
    MLXModelManager& m_localModels;
    const SystemLanguageModel& m_onDeviceModel;
    OptionGroup* m_engine = nullptr;
    QWidget* m_notice = nullptr;
    QVBoxLayout* m_localRow = nullptr;
    QLabel* m_noticeText = nullptr;
    OptionGroup* m_source = nullptr;
    QVBoxLayout* m_tiers = nullptr;
    KeyBlock* m_openAI = nullptr;
    KeyBlock* m_anthropic = nullptr;
};

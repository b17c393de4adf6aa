#pragma once

#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXQwenVariant.h"
#include "library/SettingsEnums.h"

#include <QWidget>

class FormSection;
class KeyBlock;
class KeyStore;
class MLXVariantRow;
class ModelPreferences;
class OptionGroup;
class QLabel;
class SelectableCard;
class SystemLanguageModel;

// Chooses the notes and chat engine, the transcription engine and the cloud
// tier, holds the two API key blocks and reopens the welcome tour. Every choice
// is stored at once; the on-device notice is worked out again, keyring reads
// and local model probes included, on every change of a choice, a key, or a
// local model's state (its start or end, not a download's progress, which its
// row shows in place). Main thread; owns none of the shared objects.
class EnginesAndKeysTab : public QWidget {
    Q_OBJECT
public:
    EnginesAndKeysTab(ModelPreferences& prefs, KeyStore& keys, MLXModelManager& localModels,
                      const SystemLanguageModel& onDeviceModel, QWidget* parent = nullptr);

    // The warning under the engine choice when Automatic is chosen and finds
    // no engine to fall back on, or nothing.
    static QString onDeviceNotice(NotesEngine chosenEngine, const KeyStore& keys,
                                  const SystemLanguageModel& onDeviceModel, MLXModelManager& localModels);

    // The local model Automatic runs on without a key: the first one on disk,
    // the smaller before the larger; with none on disk the smaller, the one to
    // download. Onboarding and this tab offer the same model by it.
    static MLXQwenVariant automaticLocalModel(MLXModelManager& localModels);

    KeyBlock* openAIBlock() const { return m_openAI; }
    KeyBlock* anthropicBlock() const { return m_anthropic; }

signals:
    // "Show Welcome Tour": whoever made the settings reopens the onboarding.
    void welcomeTourRequested();

private:
    // The form's sections, top to bottom; each keeps the controls that change later in their members.
    FormSection* makeEngineSection();
    FormSection* makeSourceSection();
    FormSection* makeTierSection();
    FormSection* makeKeySection(KeyBlock*& block, const QString& account, const QString& placeholder,
                                const QString& header, const QString& footer);
    FormSection* makeSetupSection();

    void showStoredValues();
    void showNotice();
    void localModelsChanged();
    // The local model row to show for the stored engine and the notice, if any.
    std::optional<MLXQwenVariant> localModelToShow(NotesEngine engine, const QString& notice);

    ModelPreferences& m_prefs;
    KeyStore& m_keys;
    MLXModelManager& m_localModels;
    const SystemLanguageModel& m_onDeviceModel;
    OptionGroup* m_engine = nullptr;
    QWidget* m_notice = nullptr;
    MLXVariantRow* m_localRow = nullptr;
    QList<MLXModelManager::DownloadState::Kind> m_shownLocalKinds;
    // The stored engine under which the row showed the notice's download
    // running; the row stays until that choice changes, whatever the outcome.
    std::optional<NotesEngine> m_rowHeldFor;
    QLabel* m_noticeText = nullptr;
    OptionGroup* m_source = nullptr;
    QList<SelectableCard*> m_tiers;
    KeyBlock* m_openAI = nullptr;
    KeyBlock* m_anthropic = nullptr;
};

#pragma once

#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXQwenVariant.h"
#include "library/LocalWhisperModel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class KeyStore;
class MLXVariantRow;
class ModelPreferences;
class OnboardingModelRow;
class QLabel;
class QPushButton;
class WhisperModelManager;

// The onboarding's local model step: recommends a Whisper model from the
// installed memory and starts on the model the user chose before (the
// recommended one on a first run), stores the choice with the local
// transcription source, and downloads it before moving on. While the download
// runs the primary button cancels it and a line shows its progress; a failed
// download's reason stays on that line. Beside it, it offers the Qwen3 model
// that Automatic runs notes and chat on (the one Settings offers too), and
// says what they will run on. The cards and lines are made once and follow the
// managers in place, each line keeping its height, so nothing on the step
// moves while a download runs or when it ends. The download is the manager's
// and outlives the step; its end moves the flow only through `onContinue`,
// which the frame guards. Main thread; owns neither shared object.
class LocalSetupStep : public QWidget {
    Q_OBJECT
public:
    LocalSetupStep(WhisperModelManager& whisperModels, MLXModelManager& localModels, ModelPreferences& prefs,
                   const KeyStore& keys, std::function<void()> onContinue, int memoryGB, QWidget* parent = nullptr);

    // Installed memory in whole GiB, halves rounded up; 0 when unreadable.
    static int physicalMemoryGB();
    static int wholeGB(quint64 bytes);
    static LocalWhisperModel recommendedModel(int memoryGB);
    // What notes and chat will run on under Automatic, given the keys stored and the offered model.
    static QString notesEngineLine(const KeyStore& keys, MLXQwenVariant offered, bool offeredIsDownloaded);

    LocalWhisperModel selected() const { return m_selected; }
    void select(LocalWhisperModel model);
    QString primaryButtonTitle() const;
    // The download's progress or failure for the selected model; empty otherwise.
    QString statusText() const;
    // Starts the download, or cancels the one running.
    void pressPrimary();
    void downloadAndContinue();
    void continueWithoutDownload();

private:
    void storeChoice();
    void showRows();
    void localModelsChanged();
    void showNotesModel();
    static QCoro::Task<> download(QPointer<LocalSetupStep> step, WhisperModelManager& whisperModels,
                                  LocalWhisperModel model, std::function<void()> onContinue);

    WhisperModelManager& m_whisperModels;
    MLXModelManager& m_localModels;
    ModelPreferences& m_prefs;
    const KeyStore& m_keys;
    std::function<void()> m_onContinue;
    LocalWhisperModel m_recommended;
    LocalWhisperModel m_selected;
    QList<OnboardingModelRow*> m_rows;
    MLXVariantRow* m_notesModel = nullptr;
    QList<MLXModelManager::DownloadState::Kind> m_shownLocalKinds;
    QLabel* m_notesLine = nullptr;
    QPushButton* m_primary = nullptr;
    QLabel* m_status = nullptr;
};

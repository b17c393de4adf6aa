#pragma once

#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXQwenVariant.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// A local Qwen3 model's row: its name, its state, the download's progress and
// the button that downloads the model (only downloads it: the model is loaded
// when notes or chat need it) or cancels the download. Made once and changed
// in place as the manager's state moves; the progress bar keeps its place
// while no download runs, so the row keeps its size when one starts or ends.
// Main thread; does not own the manager.
class MLXVariantRow : public QFrame {
    Q_OBJECT
public:
    MLXVariantRow(MLXModelManager& models, MLXQwenVariant variant, QWidget* parent = nullptr);

    MLXQwenVariant variant() const { return m_variant; }
    void setVariant(MLXQwenVariant variant);

    // The status line for a state.
    static QString statusLine(MLXQwenVariant variant, const MLXModelManager::DownloadState& state,
                              bool isAlreadyDownloaded);
    // The kinds of both variants' states: what changes when a download starts
    // or ends, not while it runs.
    static QList<MLXModelManager::DownloadState::Kind> stateKinds(const MLXModelManager& models);

private:
    void showState();

    MLXModelManager& m_models;
    MLXQwenVariant m_variant;
    QLabel* m_symbol = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_button = nullptr;
    std::optional<bool> m_shownOnDisk;
};

#pragma once

#include "languagemodels/MLXQwenVariant.h"
#include "library/LocalWhisperModel.h"

#include <variant>

#include <QWidget>

class QLabel;
class QVBoxLayout;
class MLXModelManager;
class WhisperModelManager;

// Which local models take space on disk, how much, and deleting one after a
// confirmation. Shows only what the model managers publish and starts no scan
// of its own; a failed deletion shows whatever state the manager ends in.
// Main thread; does not own the managers.
class StorageTab : public QWidget {
    Q_OBJECT
public:
    StorageTab(WhisperModelManager& whisperModels, MLXModelManager& localModels, QWidget* parent = nullptr);

private:
    void showModels();
    void confirmDelete(std::variant<LocalWhisperModel, MLXQwenVariant> model);

    WhisperModelManager& m_whisperModels;
    MLXModelManager& m_localModels;
    QLabel* m_total = nullptr;
    QVBoxLayout* m_whisperRows = nullptr;
    QVBoxLayout* m_localRows = nullptr;
    bool m_deletePending = false;
};

#pragma once

#include "languagemodels/MLXQwenVariant.h"
#include "library/LocalWhisperModel.h"

#include <QMap>
#include <QWidget>

#include <variant>

class QLabel;
class QVBoxLayout;
class MLXModelManager;
class WhisperModelManager;

// Which local models take space on disk, how much, and deleting one after a
// confirmation. Shows only what the model managers publish and starts no scan
// of its own; a failed deletion shows whatever state the manager ends in.
// Every model has its row from the start, shown while the model is on disk,
// so a download's progress changes nothing here. Main thread; does not own
// the managers.
class StorageTab : public QWidget {
    Q_OBJECT
public:
    StorageTab(WhisperModelManager& whisperModels, MLXModelManager& localModels, QWidget* parent = nullptr);

private:
    // A model's row and the label of its size on disk.
    struct ModelRow {
        QWidget* row = nullptr;
        QLabel* size = nullptr;
    };
    using Model = std::variant<LocalWhisperModel, MLXQwenVariant>;

    ModelRow addRow(QVBoxLayout* rows, const QString& title, const QString& subtitle, Model model);
    void showModels();
    void confirmDelete(Model model);

    WhisperModelManager& m_whisperModels;
    MLXModelManager& m_localModels;
    QLabel* m_total = nullptr;
    QMap<LocalWhisperModel, ModelRow> m_whisperRows;
    QMap<MLXQwenVariant, ModelRow> m_localRows;
    QLabel* m_noWhisperModel = nullptr;
    QLabel* m_noLocalModel = nullptr;
    bool m_deletePending = false;
};

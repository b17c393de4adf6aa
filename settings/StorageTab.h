#pragma once

#include "library/LocalWhisperModel.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;
class WhisperModelManager;

// Which local models take space on disk, how much, and deleting one after a
// confirmation. Shows only what the model managers publish and starts no scan
// of its own; a failed deletion shows whatever state the manager ends in.
// Main thread; does not own the managers.
class StorageTab : public QWidget {
    Q_OBJECT
public:
    explicit StorageTab(WhisperModelManager& whisperModels, QWidget* parent = nullptr);

private:
    void showModels();
    void confirmDelete(LocalWhisperModel model);

    WhisperModelManager& m_whisperModels;
    QLabel* m_total = nullptr;
    QVBoxLayout* m_whisperRows = nullptr;
    bool m_deletePending = false;
};

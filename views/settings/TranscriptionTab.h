#pragma once

#include <QWidget>

#include <QList>

class FormSection;
class LocalModelRow;
class ModelPreferences;
class QCheckBox;
class WhisperModelManager;

// Speaker labelling switches and, while transcription runs on this computer,
// the local Whisper models with their downloads. Keeps no state: shows the
// preferences and the manager, and sends every action to them. The model rows
// are made once and follow the manager in place, so a download moves nothing
// on the page and keeps where it is scrolled to. Main thread; does not own either.
class TranscriptionTab : public QWidget {
    Q_OBJECT
public:
    TranscriptionTab(ModelPreferences& prefs, WhisperModelManager& whisperModels, QWidget* parent = nullptr);

private:
    void showSpeakerSwitches();
    void showModels();

    ModelPreferences& m_prefs;
    WhisperModelManager& m_whisperModels;
    QCheckBox* m_diarization = nullptr;
    QCheckBox* m_autoIdentify = nullptr;
    FormSection* m_modelSection = nullptr;
    QList<LocalModelRow*> m_modelRows;
};

#pragma once

#include <QWidget>

class KeyStore;
class MeetingDetector;
class ModelPreferences;
class WhisperModelManager;

// The settings window: one tab per area, working on the program's shared objects.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MeetingDetector& detector,
                 ModelPreferences& prefs, QWidget* parent = nullptr);

private:
    QWidget* makeEnginesAndKeysTab();

    KeyStore& m_keys;
    WhisperModelManager& m_whisperModels;
    MeetingDetector& m_detector;
    ModelPreferences& m_prefs;
};

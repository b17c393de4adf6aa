#pragma once

#include <QWidget>

class KeyStore;
class MLXModelManager;
class MeetingDetector;
class ModelPreferences;
class QTabWidget;
class SystemLanguageModel;
class WhisperModelManager;

// The settings window: one tab per area, each working directly on the
// program's shared objects, so nothing is saved or applied separately.
// Main thread; owns only its tabs.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MLXModelManager& localModels,
                 MeetingDetector& detector, ModelPreferences& prefs, QWidget* parent = nullptr);
    SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MLXModelManager& localModels,
                 MeetingDetector& detector, ModelPreferences& prefs, const SystemLanguageModel& onDeviceModel,
                 QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs = nullptr;
};

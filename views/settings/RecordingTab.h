#pragma once

#include <QWidget>

class ModelPreferences;
class OptionGroup;
class QCheckBox;

// The defaults a new recording starts with: display, screen video, video
// quality and audio sources, each written to ModelPreferences on change.
// Main thread; does not own the preferences.
class RecordingTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordingTab(ModelPreferences& prefs, QWidget* parent = nullptr);

private:
    void showStoredValues();

    ModelPreferences& m_prefs;
    QCheckBox* m_recordScreen = nullptr;
    OptionGroup* m_quality = nullptr;
    OptionGroup* m_audio = nullptr;
};

#pragma once

#include <QWidget>

class ModelPreferences;
class OptionGroup;
class QCheckBox;
class QComboBox;

// The notes template, the notes language and the automatic-notes switch. Keeps
// no copy: every change goes to ModelPreferences at once, and the controls
// follow its changed() signal. Main thread; does not own the preferences.
class NotesTab : public QWidget {
    Q_OBJECT
public:
    explicit NotesTab(ModelPreferences& prefs, QWidget* parent = nullptr);

private:
    void showStoredValues();

    ModelPreferences& m_prefs;
    OptionGroup* m_template = nullptr;
    QComboBox* m_language = nullptr;
    QCheckBox* m_autoNotes = nullptr;
};

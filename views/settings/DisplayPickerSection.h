#pragma once

#include "platform/media/Displays.h"

#include "views/settings/SettingsForm.h"

class ModelPreferences;
class QComboBox;

// The "Display to record" section: the active display or one monitor by the
// capture layer's display id. The list is read anew whenever the screens change;
// a stored monitor that is not connected shows no selection and stays stored.
// On Wayland the section shows the screen the desktop shared instead, with a
// way to choose again.
// Main thread; does not own the preferences.
class DisplayPickerSection : public FormSection {
    Q_OBJECT
public:
    explicit DisplayPickerSection(ModelPreferences& prefs, QWidget* parent = nullptr);

    // "<name> (primary) — <width>×<height>"; "Display <id>" when the monitor has no name.
    static QString rowLabel(const DisplayInfo& display, std::optional<quint32> mainDisplay);

private:
    void rebuild();
    void showStoredChoice();

    ModelPreferences& m_prefs;
    QComboBox* m_picker = nullptr;
};

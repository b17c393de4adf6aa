#pragma once

#include "library/SettingsEnums.h"

#include <QDialog>

#include <functional>

// Asks for the new meeting's title, audio source, display and whether to record
// the screen, before a capture starts. Shown window-modal over the main window.
class PreRecordingSheet : public QDialog {
    Q_OBJECT
public:
    // `onStart` gets the trimmed title, the audio source, the display choice and
    // the record-screen flag; `onCancel` runs on Cancel and on Escape.
    using StartAction = std::function<void(const QString& title, AudioSource audioSource,
                                           const RecordDisplayChoice& displayChoice, bool recordScreen)>;
    using CancelAction = std::function<void()>;

    PreRecordingSheet(StartAction onStart, CancelAction onCancel, QWidget* parent = nullptr);
};

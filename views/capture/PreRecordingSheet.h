#pragma once

#include "library/SettingsEnums.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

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

    // One attached display as the picker shows it.
    struct DisplayOption {
        quint32 id = 0;
        QString name;
        int width = 0;
        int height = 0;
        bool isPrimary = false;
        bool operator==(const DisplayOption&) const = default;
    };
    // "<name> — <width> × <height>", with " (primary)" for the main display.
    static QString displayOptionLabel(const DisplayOption& display);

    // The sheet never closes itself: Escape only tells the owner.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeConsentNotice();
    QWidget* makeTitleBlock();
    QWidget* makeAudioBlock();
    QWidget* makeScreenBlock();
    QWidget* makeDisplayBlock();
    QWidget* makeFooter();
    void start();
    QCoro::Task<> loadDisplays();
    void applyDisplays(QList<DisplayOption> displays);
    void refreshAudioDetail();
    void refreshScreenBlock();
    void refreshDisplayContent();
    void fitHeight();

    StartAction m_onStart;
    CancelAction m_onCancel;
    AudioSource m_audioSource;
    RecordDisplayChoice m_displayChoice;
    bool m_recordScreen;
    QList<DisplayOption> m_availableDisplays;
    bool m_isLoadingDisplays = true;
    std::optional<QString> m_loadError;
    // On Wayland, what the sheet says about the screen the desktop shares.
    std::optional<QString> m_desktopScreenNote;
    bool m_loadStarted = false;

    QLineEdit* m_titleField = nullptr;
    QButtonGroup* m_audioGroup = nullptr;
    QLabel* m_audioDetail = nullptr;
    QCheckBox* m_recordScreenToggle = nullptr;
    QLabel* m_screenDetail = nullptr;
    QWidget* m_displaySection = nullptr;
    QWidget* m_displayContent = nullptr;
    QCheckBox* m_saveAsDefault = nullptr;
};

#pragma once

#include "library/LocalWhisperModel.h"
#include "transcription/WhisperModelManager.h"

#include <QFrame>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

// One local Whisper model as a card: select, download with progress (its
// button turns into Cancel while it runs), failure, delete, size on disk and
// "Show in Files". Made once and changed in place as the manager's state
// moves, so a download's progress rebuilds nothing; its last line keeps the
// height of the progress line whatever it shows, so the card keeps its size
// when a download starts and ends. It only reports the user's actions, but for
// "Show in Files", which it runs itself. Main thread.
class LocalModelRow : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> select;
        std::function<void()> download;
        std::function<void()> cancel;
        std::function<void()> remove;
    };

    // What the card shows of its model.
    struct Inputs {
        bool isSelected = false;
        WhisperModelManager::DownloadState state;
        qint64 diskSize = 0;
        std::optional<QString> installedPath;
        bool anyDownloading = false;
        // Where downloads come from, as the caption under the progress bar names it.
        QString hubHost;

        bool operator==(const Inputs&) const = default;
    };

    LocalModelRow(LocalWhisperModel model, const Inputs& inputs, Actions actions, QWidget* parent = nullptr);

    LocalWhisperModel model() const { return m_model; }
    void setInputs(const Inputs& inputs);

    // The notice that no file manager could show the model's folder, while it is open.
    QMessageBox* folderNotice() const { return m_folderNotice.data(); }

private:
    // The steps of building the card, top to bottom; each keeps the widgets
    // that change later in their members.
    QHBoxLayout* makeMainLine(const Actions& actions);
    QVBoxLayout* makeTexts();
    QStackedWidget* makeActionButtons(const Actions& actions);
    QStackedWidget* makeLastLine(const QString& hubHost);
    void makeProgressPage(const QString& hubHost);
    void makeFailurePage();
    void makeOnDiskPage();

    void showSelection();
    void showState();
    void showInFiles();
    void showFolderNotice(const QString& folder);

    LocalWhisperModel m_model;
    Inputs m_inputs;
    QRadioButton* m_select = nullptr;
    QLabel* m_status = nullptr;
    QStackedWidget* m_action = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QStackedWidget* m_lastLine = nullptr;
    QWidget* m_nothing = nullptr;
    QWidget* m_progress = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_percent = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureMessage = nullptr;
    QWidget* m_onDisk = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_showInFiles = nullptr;
    QPointer<QMessageBox> m_folderNotice;
};

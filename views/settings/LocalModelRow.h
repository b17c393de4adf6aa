#pragma once

#include "library/LocalWhisperModel.h"
#include "transcription/WhisperModelManager.h"

#include <QFrame>

#include <functional>
#include <optional>

// One local Whisper model as a card: select, download with progress (its
// button turns into Cancel while it runs), failure, delete, size on disk and
// "Show in Files". Built anew from the manager's state
// on every change; it only reports the user's actions. Main thread.
class LocalModelRow : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> select;
        std::function<void()> download;
        std::function<void()> cancel;
        std::function<void()> remove;
    };

    LocalModelRow(LocalWhisperModel model, bool isSelected, const WhisperModelManager::DownloadState& state,
                  qint64 diskSize, std::optional<QString> installedPath, bool anyDownloading, Actions actions,
                  QWidget* parent = nullptr);

    // The approximate download size shown as the row's badge.
    static QString sizeLabel(LocalWhisperModel model);
    // The whole percent of a download's fraction, truncated (0.999 gives 99).
    static int wholePercent(double fraction);
};

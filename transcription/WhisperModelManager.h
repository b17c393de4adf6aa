#pragma once

#include "library/LocalWhisperModel.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// Keeps the local Whisper models on disk: per model its download state, its
// installed folder and its size. The installed folders are remembered in the
// setting "whisperInstalledPaths" as file URLs keyed by the model's raw value.
// Main thread only.
class WhisperModelManager : public QObject {
    Q_OBJECT
public:
    struct DownloadState {
        enum class Kind { downloading, failed, unknown, notDownloaded, downloaded };
        Kind kind = Kind::unknown;
        double progress = 0;  // downloading
        QString message;      // failed

        static DownloadState downloading(double progress) { return {Kind::downloading, progress, {}}; }
        static DownloadState failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
        static DownloadState of(Kind kind) { return {kind, 0, {}}; }
        bool operator==(const DownloadState&) const = default;
    };

    // The model hub repository the models come from, as owner/name.
    static inline const QString repository = QStringLiteral("ggerganov/whisper.cpp");

    explicit WhisperModelManager(QObject* parent = nullptr);

    // "<application support>/Mirvel/WhisperModels"
    static QString modelFolder();

    const QMap<LocalWhisperModel, DownloadState>& states() const { return m_states; }
    // A model without an entry reads as `unknown`.
    DownloadState state(LocalWhisperModel model) const;
    const QMap<LocalWhisperModel, qint64>& diskSizes() const { return m_diskSizes; }
    const QMap<LocalWhisperModel, QString>& installedPaths() const { return m_installedPaths; }
    bool isAnyDownloading() const;

    // The model's usable folder: the recorded one when it lists a visible entry,
    // else the first folder of the model's name under the model folder that does.
    std::optional<QString> installedURL(LocalWhisperModel model) const;
    bool isInstalled(LocalWhisperModel model) const;

    // Ignored while any model downloads. Downloading from the model hub is not
    // part of this build yet, so a download ends in `failed` with that message.
    QCoro::Task<> download(LocalWhisperModel model);
    // Removes the model's folders (errors ignored) and forgets it.
    void deleteModel(LocalWhisperModel model);
    // Recomputes every model's state, folder and size from disk.
    void refresh();

signals:
    void statesChanged();
    void diskSizesChanged();
    void installedPathsChanged();

private:
    void recomputeFromDisk();
    void persistInstalledPaths() const;
    std::optional<QString> findModelFolder(LocalWhisperModel model) const;

    QMap<LocalWhisperModel, DownloadState> m_states;
    QMap<LocalWhisperModel, qint64> m_diskSizes;
    QMap<LocalWhisperModel, QString> m_installedPaths;
};

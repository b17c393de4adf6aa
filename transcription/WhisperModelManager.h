#pragma once

#include "library/LocalWhisperModel.h"
#include "library/ModelDownloadState.h"

#include <QCoroTask>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <stop_token>

class ModelHubClient;
class SettingsStore;
struct UserFolders;

// Keeps the local Whisper models on disk: per model its download state, its
// installed folder and its size. Models come from the hub's official Whisper
// repositories in safetensors form, one per size, and land in
// "<model folder>/<raw value>". The installed folders are remembered in the
// setting "whisperInstalledPaths" of the store it is given (which must outlive
// it) as file URLs keyed by the model's raw value, written by a refresh, a
// download or a deletion and never at construction, which finds what is on
// disk without writing a setting;
// a stored folder counts only when it resolves, symlinks included, to a folder
// of the model's name inside the model folder, and nothing outside the model
// folder is ever deleted. Temporary files of an interrupted download, and the
// model folder it left empty, are removed at construction. One download per
// model for the whole program: whoever asks for a model that is downloading
// joins that download, so the settings, the onboarding and a transcription all
// show the same progress and any of them can cancel it. A download still
// running when the manager goes (the program quits) is stopped and leaves no
// model folder behind. Main thread only.
class WhisperModelManager : public QObject {
    Q_OBJECT
public:
    using DownloadState = ModelDownloadState;

    // The setting naming the owner of the model repositories, and its default.
    static inline const QString repositoryOwnerKey = QStringLiteral("whisperModelRepositoryOwner");
    static inline const QString defaultRepositoryOwner = QStringLiteral("openai");

    // Keeps the models in the model folder of `folders` (`modelFolderIn`).
    WhisperModelManager(ModelHubClient& hub, SettingsStore& settings, const UserFolders& folders,
                        QObject* parent = nullptr);

    // "<XDG data>/Mirvel/WhisperModels"
    static QString modelFolderIn(const UserFolders& folders);
    const QString& modelFolder() const { return m_modelFolder; }
    // "<owner>/<name>" of the model's repository; nothing when the stored owner
    // is not a plain name (letters, digits, ".", "_", "-"; not "." or "..").
    std::optional<QString> repository(LocalWhisperModel model) const;
    // The host models are downloaded from, as the user would name it.
    QString hubHost() const;

    ~WhisperModelManager() override;

    const QMap<LocalWhisperModel, DownloadState>& states() const { return m_states; }
    // A model without an entry reads as `unknown`.
    DownloadState state(LocalWhisperModel model) const;
    const QMap<LocalWhisperModel, qint64>& diskSizes() const { return m_diskSizes; }
    const QMap<LocalWhisperModel, QString>& installedPaths() const { return m_installedPaths; }
    bool isAnyDownloading() const;

    // The model's usable folder: the recorded one when it holds every file the
    // recognizer reads, else the first folder of the model's name under the
    // model folder that does.
    std::optional<QString> installedURL(LocalWhisperModel model) const;
    bool isInstalled(LocalWhisperModel model) const;

    // Downloads the model, or waits for its running download; returns when that
    // download has ended, in `downloaded` or `failed`, or after a cancel as the
    // model was before. Downloads of different models run side by side.
    QCoro::Task<> download(LocalWhisperModel model);
    // Stops the model's running download, leaving no part of it on disk.
    void cancelDownload(LocalWhisperModel model);
    // Stops every running download.
    void cancelDownloads();
    // Removes the model's folders inside the model folder (errors ignored) and forgets it.
    void deleteModel(LocalWhisperModel model);
    // Recomputes every model's state, folder and size from disk; a running
    // download keeps its state.
    void refresh();

signals:
    void statesChanged();
    void diskSizesChanged();
    void installedPathsChanged();

private:
    void recomputeFromDisk();
    void persistInstalledPaths() const;
    std::optional<QString> findModelFolder(LocalWhisperModel model) const;
    void setState(LocalWhisperModel model, DownloadState state);

    ModelHubClient& m_hub;
    SettingsStore& m_settings;
    const QString m_modelFolder;
    QMap<LocalWhisperModel, DownloadState> m_states;
    QMap<LocalWhisperModel, qint64> m_diskSizes;
    QMap<LocalWhisperModel, QString> m_installedPaths;
    struct RunningDownload {
        std::stop_source stop;
        // Finishes once the state shows the outcome; joiners wait for it.
        QFuture<void> ended;
    };
    QMap<LocalWhisperModel, RunningDownload> m_running;
};

#pragma once

#include "languagemodels/MLXQwenVariant.h"
#include "library/ModelDownloadState.h"
#include "platform/Folders.h"

#include <QCoroTask>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class ModelHubClient;
namespace llm {
class Model;
}

// Keeps the local Qwen3 models: which variants are on disk and how large, the
// download of a variant from the model hub, one loaded copy of each variant,
// and their release after a stretch without use or on memory pressure.
//
// A variant counts as present when one of its four candidate folders, in the
// user's folders it is handed, holds every file the runtime reads
// (configuration, tokenizer, all weights): "<XDG cache>/models/<org>/<name>"
// (where downloads land), "<documents>/huggingface/models/<org>/<name>", the
// shared hub cache "~/.cache/huggingface/hub/models--<org>--<name>/snapshots",
// and "<XDG data>/Mirvel/MLX/models/<org>/<name>"; from the hub cache the
// newest revision folder holding a model is loaded. A download fetches only the
// files the runtime reads, from one listing of the repository, and loads
// nothing: a model is loaded when `container` is asked for it. Concurrent
// `download` calls for a variant share one download, concurrent `container`
// calls one load. A failed download or load leaves `failed` with the error's
// text and rethrows it. Temporary files of an interrupted download are removed
// at construction. When the manager goes (the program quits), every load and
// every generation on its models is told to stop.
// Main thread; loading runs on the worker pool.
class MLXModelManager : public QObject {
    Q_OBJECT
public:
    using DownloadState = ModelDownloadState;

    using Container = std::shared_ptr<llm::Model>;
    // Loads a model folder; runs on a worker thread and throws on failure, or
    // llm::GenerationCancelled soon after `stop` is requested.
    using Loader = std::function<Container(const QString& folder, std::stop_token stop)>;

    static constexpr std::chrono::milliseconds defaultIdleTimeout = std::chrono::minutes(15);

    // Probes both variants' folders in `folders` and their sizes at once.
    MLXModelManager(ModelHubClient& hub, const UserFolders& folders, Loader load = loadModel,
                    std::chrono::milliseconds idleTimeout = defaultIdleTimeout, QObject* parent = nullptr);
    ~MLXModelManager() override;

    static Container loadModel(const QString& folder, std::stop_token stop);

    // The candidate folders in probing order, or with `forDeletion` the third one
    // as the repository's whole hub cache folder; empty for a malformed repository id.
    static QStringList candidateFoldersIn(const UserFolders& folders, const QString& repositoryId,
                                          bool forDeletion = false);
    QStringList candidateFolders(const QString& repositoryId, bool forDeletion = false) const;
    // "<XDG cache>/models": downloads land in "<org>/<name>" below it.
    QString downloadsRoot() const;
    std::optional<QString> localModelFolder(MLXQwenVariant variant) const;
    // Allocated bytes of everything below `folder`, hidden entries included.
    static qint64 folderAllocatedSize(const QString& folder);

    const QMap<MLXQwenVariant, DownloadState>& states() const { return m_states; }
    DownloadState state(MLXQwenVariant variant) const { return m_states.value(variant); }
    const QMap<MLXQwenVariant, qint64>& diskSizes() const { return m_diskSizes; }
    bool isLoaded(MLXQwenVariant variant) const { return m_containers.contains(variant); }

    // True when the variant needs no download; may turn its state `downloaded`.
    bool isDownloaded(MLXQwenVariant variant);
    // The folder holding the variant's model, downloaded first when no
    // candidate folder holds it (joining a download under way); loads nothing.
    QCoro::Task<QString> download(MLXQwenVariant variant);
    // The variant's loaded model, downloading and loading it first when needed.
    QCoro::Task<Container> container(MLXQwenVariant variant);
    // Stops the variant's running download; it then throws `cancelled` and
    // the state goes back to what is on disk.
    void cancelDownload(MLXQwenVariant variant);
    // Removes every candidate folder, then the organisation folder downloads
    // land in once it is empty, and the loaded copy; true when a candidate existed.
    bool deleteModel(MLXQwenVariant variant);
    void releaseAll(const QString& reason);
    // Restarts the one idle timer shared by both variants.
    void scheduleIdleEviction();
    void handleMemoryPressure() { releaseAll(QStringLiteral("memory pressure")); }
    // Stops once the manager goes: a generation on one of its models that
    // checks it ends at its next step instead of running on after the program quit.
    std::stop_token generationStop() const { return m_generationStop.get_token(); }

signals:
    void statesChanged();
    void diskSizesChanged();

private:
    QCoro::Task<QString> fetch(MLXQwenVariant variant);
    QString downloadFolder(MLXQwenVariant variant) const;
    QCoro::Task<Container> load(MLXQwenVariant variant);
    void setState(MLXQwenVariant variant, DownloadState state);
    void setDiskSize(MLXQwenVariant variant, qint64 size);

    ModelHubClient& m_hub;
    const UserFolders m_folders;
    Loader m_load;
    QMap<MLXQwenVariant, DownloadState> m_states;
    QMap<MLXQwenVariant, qint64> m_diskSizes;
    QMap<MLXQwenVariant, Container> m_containers;
    // The load under way per variant, which later callers wait for.
    QMap<MLXQwenVariant, QFuture<Container>> m_loading;
    struct RunningDownload {
        std::stop_source stop;
        // The model's folder once it is in place; later callers wait for it.
        QFuture<QString> folder;
    };
    QMap<MLXQwenVariant, RunningDownload> m_downloads;
    std::stop_source m_generationStop;
    QTimer m_idleTimer;
};

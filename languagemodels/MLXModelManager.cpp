/*
 * Tracks the two local Qwen3 variants on disk and in memory: where their files are, whether each
 * is downloaded, its allocated size, and a loaded model shared by callers. download and load
 * register a QPromise's future before their first suspension, so a second caller for the same
 * variant waits on it instead of starting over. load calls download, which returns an existing
 * local folder, then reads the model on the worker pool. setState and setDiskSize signal only on
 * change.
 */
#include "languagemodels/MLXModelManager.h"

#include "engines/llm/LlmModel.h"
#include "platform/Background.h"
#include "platform/ModelHubClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoroFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/stat.h>

namespace {
// The "<org>/<name>" pieces, or nothing unless there are exactly two.
std::optional<std::pair<QString, QString>> splitRepository(const QString& repositoryId)
{
    // Empty pieces are skipped, so "org//name" still gives two pieces. "name" or "a/b/c" gives
    // nothing, and every folder list built from it is empty.
    const QStringList pieces = repositoryId.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    return std::pair{pieces[0], pieces[1]};
}

void printLine(const QString& line)
{
    QTextStream(stdout) << line << Qt::endl;
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// Every file the runtime reads: the configuration, the tokenizer and the
// weights, one file or every shard the index names. A download killed midway
// leaves no such folder.
bool holdsModel(const QString& folder)
{
    if (!isFile(folder + QStringLiteral("/config.json")) || !isFile(folder + QStringLiteral("/tokenizer.json")))
        return false;
    QFile index(folder + QStringLiteral("/model.safetensors.index.json"));
    if (!index.open(QIODevice::ReadOnly))
        return isFile(folder + QStringLiteral("/model.safetensors"));
    // The weight_map may be missing or the JSON unparsable; either gives an empty object and so
    // false. Example: a map naming model-00001-of-00002 and model-00002-of-00002 needs both files
    // present.
    const QJsonObject shards = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("weight_map")).toObject();
    return !shards.isEmpty() && std::all_of(shards.begin(), shards.end(), [&folder](const QJsonValue& shard) {
        return isFile(folder + u'/' + shard.toString());
    });
}

// Removes the download folder and its organisation folder when a download left
// them empty; a model or anything else kept there stays.
void removeEmptyDownloadFolders(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // rmdir removes only empty directories, so the organisation folder goes only if removing the
    // model folder left it empty.
    QDir().rmdir(folder);
    QDir().rmdir(QFileInfo(folder).absolutePath());
}

// The shared hub cache keeps a repository's files one level further down, in a
// folder per revision under "snapshots": the newest revision holding a model is
// read. Other candidate folders hold the files themselves.
QString folderHoldingModel(const QString& folder)
{
    if (holdsModel(folder))
        return folder;
    // QDir::Time sorts newest first, so the first revision that holds a model wins. If none does,
    // the folder itself comes back.
    for (const QFileInfo& revision : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time)) {
        if (holdsModel(revision.filePath()))
            return revision.filePath();
    }
    return folder;
}
}

MLXModelManager::MLXModelManager(ModelHubClient& hub, const UserFolders& folders, Loader load,
                                 std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent), m_hub(hub), m_folders(folders), m_load(std::move(load))
{
    // Every container use restarts this single-shot timer, so it fires only after a full interval
    // without use.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { releaseAll(QStringLiteral("idle for 15 minutes")); });
    // Clears a killed download's leftovers, then reads each variant's state and size from
    // whichever candidate folder already holds a model.
    for (const MLXQwenVariant variant : {MLXQwenVariant::qwen3_4B, MLXQwenVariant::qwen3_8B}) {
        // What a download killed midway left where downloads land.
        ModelHubClient::removePartialFiles(downloadFolder(variant));
        removeEmptyDownloadFolders(downloadFolder(variant));
        const std::optional<QString> folder = localModelFolder(variant);
        m_states.insert(variant, DownloadState::of(folder ? DownloadState::Kind::downloaded
                                                          : DownloadState::Kind::notDownloaded));
        m_diskSizes.insert(variant, folder ? folderAllocatedSize(*folder) : 0);
    }
}

MLXModelManager::~MLXModelManager()
{
    // Requested first so that loads and generations still running on the worker pool with this
    // token can stop.
    m_generationStop.request_stop();
    // The program is quitting: a running download never gets to clean up after
    // itself, so the folder it was filling goes now unless it already holds a model.
    for (auto running = m_downloads.begin(); running != m_downloads.end(); ++running) {
        running->stop.request_stop();
        const QString folder = downloadFolder(running.key());
        // Never removed recursively: an empty name, a symlinked folder, or a folder already
        // holding a complete model.
        if (!folder.isEmpty() && !QFileInfo(folder).isSymLink() && !holdsModel(folder))
            QDir(folder).removeRecursively();
        removeEmptyDownloadFolders(folder);
    }
}

MLXModelManager::Container MLXModelManager::loadModel(const QString& folder, std::stop_token stop)
{
    // The folder may be a hub cache snapshots folder, so the revision inside it holding a model is
    // what gets read.
    return llm::Model::load(folderHoldingModel(folder).toStdString(), 0, stop);
}

QString MLXModelManager::downloadFolder(MLXQwenVariant variant) const
{
    return candidateFolders(repositoryID(variant)).value(0);
}

QString MLXModelManager::downloadsRoot() const
{
    return m_folders.cache + QStringLiteral("/models");
}

QStringList MLXModelManager::candidateFolders(const QString& repositoryId, bool forDeletion) const
{
    return candidateFoldersIn(m_folders, repositoryId, forDeletion);
}

QStringList MLXModelManager::candidateFoldersIn(const UserFolders& folders, const QString& repositoryId,
                                                bool forDeletion)
{
    const auto pieces = splitRepository(repositoryId);
    if (!pieces)
        return {};
    const auto& [org, name] = *pieces;
    const QString relative = org + u'/' + name;
    const QString hubCache = folders.home + QStringLiteral("/.cache/huggingface/hub/models--") + org
                             + QStringLiteral("--") + name;
    // For "org/name" the folders are, in this order: <cache>/models/org/name,
    // <documents>/huggingface/models/org/name,
    // <home>/.cache/huggingface/hub/models--org--name/snapshots, and a models/org/name folder
    // under <data>. forDeletion drops "/snapshots" so the whole repository folder is removed.
    return {folders.cache + QStringLiteral("/models/") + relative,
            folders.documents + QStringLiteral("/huggingface/models/") + relative,
            forDeletion ? hubCache : hubCache + QStringLiteral("/snapshots"),
            folders.data + QStringLiteral("/Mirvel/MLX/models/") + relative};
}

std::optional<QString> MLXModelManager::localModelFolder(MLXQwenVariant variant) const
{
    // Returns the candidate itself even when the model lies in a snapshot revision below it.
    for (const QString& folder : candidateFolders(repositoryID(variant))) {
        if (holdsModel(folderHoldingModel(folder)))
            return folder;
    }
    return std::nullopt;
}

qint64 MLXModelManager::folderAllocatedSize(const QString& folder)
{
    qint64 total = 0;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat info {};
        // lstat does not follow links, and st_blocks counts 512-byte units, so this is allocated
        // space rather than file length: a 1-byte file in one 4096-byte block adds 4096.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            total += qint64(info.st_blocks) * 512;
    }
    return total;
}

bool MLXModelManager::isDownloaded(MLXQwenVariant variant)
{
    // A recorded downloaded state is trusted without checking the disk. A model found later in any
    // candidate folder promotes the variant.
    if (state(variant).kind == DownloadState::Kind::downloaded)
        return true;
    if (!localModelFolder(variant))
        return false;
    setState(variant, DownloadState::of(DownloadState::Kind::downloaded));
    return true;
}

QCoro::Task<QString> MLXModelManager::download(MLXQwenVariant variant)
{
    // Joins the running download: it waits on its promise and returns its folder, or rethrows its
    // error.
    if (m_downloads.contains(variant)) {
        QFuture<QString> pending = m_downloads.value(variant).folder;
        auto waiting = qCoro(pending).waitForFinished();
        co_await waiting;
        co_return pending.result();
    }
    if (const std::optional<QString> folder = localModelFolder(variant)) {
        // Called only to record the variant as downloaded.
        isDownloaded(variant);
        co_return *folder;
    }
    auto fetching = fetch(variant);
    co_return co_await fetching;
}

QCoro::Task<QString> MLXModelManager::fetch(MLXQwenVariant variant)
{
    QPromise<QString> promise;
    promise.start();
    const std::stop_source stop;
    // Registered before the first suspension so that download and cancelDownload see this run.
    m_downloads.insert(variant, RunningDownload{stop, promise.future()});
    setState(variant, DownloadState::downloading(0));
    try {
        ModelHubClient::Download request;
        request.repository = repositoryID(variant);
        // What the runtime reads: the configuration, the tokenizer and the
        // weights, in one file or in shards named by an index. Nothing else a
        // listing names is fetched, however many files it holds.
        request.requiredFiles = {QStringLiteral("config.json"), QStringLiteral("tokenizer.json")};
        request.optionalFiles = {QStringLiteral("model.safetensors"), QStringLiteral("model.safetensors.index.json")};
        // Matches five-digit shard names such as model-00001-of-00003.safetensors.
        request.optionalPattern = QRegularExpression(QStringLiteral("model-\\d{5}-of-\\d{5}\\.safetensors"));
        request.targetFolder = downloadFolder(variant);
        request.stop = stop.get_token();
        request.progress = [this, variant](double fraction) { setState(variant, DownloadState::downloading(fraction)); };
        auto downloading = m_hub.download(std::move(request));
        const QString folder = co_await downloading;
        // A folder missing any file holdsModel needs is wiped and thrown as a missing file, which
        // the catch below records as failed.
        if (!holdsModel(folder)) {
            QDir(folder).removeRecursively();
            removeEmptyDownloadFolders(folder);
            throw ModelHubError::missingFile(QStringLiteral("model.safetensors"));
        }
        m_downloads.remove(variant);
        setState(variant, DownloadState::of(DownloadState::Kind::downloaded));
        setDiskSize(variant, folderAllocatedSize(folder));
        promise.addResult(folder);
        promise.finish();
        co_return folder;
    } catch (const std::exception& error) {
        m_downloads.remove(variant);
        // A download the user cancelled did not fail: the variant is as it was.
        setState(variant, stop.stop_requested() ? DownloadState::of(localModelFolder(variant) ? DownloadState::Kind::downloaded
                                                                                            : DownloadState::Kind::notDownloaded)
                                                : DownloadState::failed(QString::fromUtf8(error.what())));
        promise.setException(std::current_exception());
        promise.finish();
        throw;
    }
}

QCoro::Task<MLXModelManager::Container> MLXModelManager::container(MLXQwenVariant variant)
{
    // A loaded model returns at once and restarts the idle timer. A load in flight is joined;
    // otherwise a new load starts.
    if (const Container loaded = m_containers.value(variant)) {
        scheduleIdleEviction();
        co_return loaded;
    }
    if (m_loading.contains(variant)) {
        QFuture<Container> pending = m_loading.value(variant);
        auto waiting = qCoro(pending).waitForFinished();
        co_await waiting;
        co_return pending.result();
    }
    auto loading = load(variant);
    co_return co_await loading;
}

QCoro::Task<MLXModelManager::Container> MLXModelManager::load(MLXQwenVariant variant)
{
    QPromise<Container> promise;
    promise.start();
    m_loading.insert(variant, promise.future());
    // Separates failures: before the folder is known, download has set the state; after it, a read
    // error marks the variant failed.
    bool downloaded = false;
    try {
        auto downloading = download(variant);
        const QString folder = co_await downloading;
        downloaded = true;
        auto reading = runInBackground([load = m_load, folder, stop = m_generationStop.get_token()] {
            return load(folder, stop);
        });
        Container loaded = co_await reading;

        m_containers.insert(variant, loaded);
        m_loading.remove(variant);
        setState(variant, DownloadState::of(DownloadState::Kind::downloaded));
        scheduleIdleEviction();
        // Sizes the folder again, since download may just have fetched it.
        if (const std::optional<QString> present = localModelFolder(variant))
            setDiskSize(variant, folderAllocatedSize(*present));
        promise.addResult(loaded);
        promise.finish();
        co_return loaded;
    } catch (const std::exception& error) {
        m_loading.remove(variant);
        // A failed download has set the state already.
        if (downloaded)
            setState(variant, DownloadState::failed(QString::fromUtf8(error.what())));
        promise.setException(std::current_exception());
        promise.finish();
        throw;
    }
}

void MLXModelManager::cancelDownload(MLXQwenVariant variant)
{
    // Does nothing without a running download. Otherwise fetch's catch sees the stop and restores
    // the prior state.
    if (m_downloads.contains(variant))
        m_downloads[variant].stop.request_stop();
}

bool MLXModelManager::deleteModel(MLXQwenVariant variant)
{
    // An id that does not split gives no folders and false, leaving the state untouched.
    const QStringList folders = candidateFolders(repositoryID(variant), true);
    if (folders.isEmpty())
        return false;
    bool existed = false;
    for (const QString& path : folders) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        existed = true;
        // A symlink is removed as a link and never followed.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    // The organisation folder downloads land in goes with its last model.
    removeEmptyDownloadFolders(downloadFolder(variant));
    // Runs even when nothing existed: the loaded model is dropped, the state becomes notDownloaded
    // and the size becomes 0.
    m_containers.remove(variant);
    setState(variant, DownloadState::of(DownloadState::Kind::notDownloaded));
    setDiskSize(variant, 0);
    return existed;
}

void MLXModelManager::releaseAll(const QString& reason)
{
    if (m_containers.isEmpty())
        return;
    printLine(QStringLiteral("[Mirvel.mlx] releasing %1 loaded model container(s) — %2")
                  .arg(m_containers.size())
                  .arg(reason));
    m_containers.clear();
    m_idleTimer.stop();
}

void MLXModelManager::scheduleIdleEviction()
{
    // QTimer::start on a running timer restarts it, pushing the release back a full interval.
    m_idleTimer.start();
}

void MLXModelManager::setState(MLXQwenVariant variant, DownloadState state)
{
    // Presence is checked too, because value() on a missing variant returns a default state that
    // could compare equal and skip the first insert.
    if (m_states.value(variant) == state && m_states.contains(variant))
        return;
    m_states.insert(variant, std::move(state));
    emit statesChanged();
}

void MLXModelManager::setDiskSize(MLXQwenVariant variant, qint64 size)
{
    // A missing variant compares against -1, so even a first size of 0 is stored and signalled.
    if (m_diskSizes.value(variant, -1) == size)
        return;
    m_diskSizes.insert(variant, size);
    emit diskSizesChanged();
}

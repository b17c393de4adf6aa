/*
 * Tracks which local Whisper models sit on disk, downloads them from the model hub and deletes
 * them, all within one model folder under the user's data folder. The constructor reads installed
 * paths from settings, keeping only entries that resolve inside that folder, clears what killed
 * downloads left, then rescans the disk. Per-model state, disk size and installed path live in
 * three maps, each change announced by its own signal. Running downloads are kept in m_running
 * with a stop source and a future, so a second request for the same model waits on the first.
 * Installed paths are written back to settings only when they differ from what is stored.
 */
#include "transcription/WhisperModelManager.h"

#include "platform/Diagnostics.h"
#include "platform/Folders.h"
#include "platform/ModelHubClient.h"
#include "platform/SettingsStore.h"
#include "transcription/WhisperModelFiles.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QUrl>

namespace {
const QString installedPathsKey = QStringLiteral("whisperInstalledPaths");

QString repositoryName(LocalWhisperModel model)
{
    switch (model) {
    // Only the repository's name; repository() prefixes it with the owner from settings.
    case LocalWhisperModel::tiny: return QStringLiteral("whisper-tiny");
    case LocalWhisperModel::base: return QStringLiteral("whisper-base");
    case LocalWhisperModel::small: return QStringLiteral("whisper-small");
    case LocalWhisperModel::medium: return QStringLiteral("whisper-medium");
    case LocalWhisperModel::largeV3Turbo: return QStringLiteral("whisper-large-v3-turbo");
    }
    // Reached only for a value outside the listed cases.
    return {};
}

bool isPlainName(const QString& part)
{
    // Only letters, digits, dot, underscore and hyphen. "." and ".." match the pattern, so they
    // are refused separately; the owner therefore can never add path levels or climb out of the
    // model folder.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return part != QLatin1String(".") && part != QLatin1String("..") && allowed.match(part).hasMatch();
}

qint64 folderSize(const QString& folder)
{
    // Counts files in every subfolder. A folder with no files, or one that does not exist, yields
    // 0.
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

// The folder itself, with every symlink resolved, when it lies strictly inside the model folder.
std::optional<QString> resolvedInsideModelFolder(const QString& modelFolder, const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so a missing root or target is
    // rejected. The root + '/' prefix rule excludes both the root itself and sibling names sharing
    // its prefix, such as "WhisperModelsOld".
    const QString root = QFileInfo(modelFolder).canonicalFilePath();
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    if (root.isEmpty() || resolved.isEmpty() || !info.isDir() || !resolved.startsWith(root + u'/'))
        return std::nullopt;
    return resolved;
}

// Deletes a folder inside the model folder; a link there loses only itself.
void removeInsideModelFolder(const QString& modelFolder, const QString& path)
{
    const QFileInfo info(path);
    // A link is removed as a link, and only when its own parent lies inside the model folder;
    // whatever it points at is left alone.
    if (info.isSymLink()) {
        const QString root = QFileInfo(modelFolder).canonicalFilePath();
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!root.isEmpty() && (parent == root || parent.startsWith(root + u'/')))
            QFile::remove(path);
        return;
    }
    // A real folder is removed recursively only after its resolved location proves to be inside
    // the model folder.
    if (const std::optional<QString> folder = resolvedInsideModelFolder(modelFolder, path))
        QDir(*folder).removeRecursively();
}
}

WhisperModelManager::WhisperModelManager(ModelHubClient& hub, SettingsStore& settings, const UserFolders& folders,
                                         QObject* parent)
    : QObject(parent), m_hub(hub), m_settings(settings), m_modelFolder(modelFolderIn(folders))
{
    // Created first so the root has a canonical path, which every inside-the-folder check below
    // requires.
    QDir().mkpath(modelFolder());
    const std::optional<QJsonObject> stored = m_settings.mapValue(installedPathsKey);
    if (stored) {
        for (auto entry = stored->begin(); entry != stored->end(); ++entry) {
            const std::optional<LocalWhisperModel> model = fromRawValue<LocalWhisperModel>(entry.key());
            // Entries with an unknown model key or a non-string value are skipped silently.
            if (!model || !entry.value().isString())
                continue;
            const QUrl url(entry.value().toString());
            if (!url.isValid() || !url.isLocalFile())
                continue;
            // A hand-edited entry may point anywhere: only a model folder inside ours counts.
            const std::optional<QString> folder = resolvedInsideModelFolder(modelFolder(), url.toLocalFile());
            // The folder's own name must equal the key, so an entry cannot make one model's path
            // point at another model's folder.
            if (folder && QFileInfo(*folder).fileName() == entry.key())
                m_installedPaths.insert(*model, *folder);
        }
    }
    // What a download killed midway left behind: its temporary files, and the folder when that leaves it empty.
    for (const LocalWhisperModel model : allCases<LocalWhisperModel>()) {
        const QString folder = modelFolder() + u'/' + rawValue(model);
        // Once the temporary files are gone, rmdir succeeds only on an empty folder, so a complete
        // model stays in place.
        ModelHubClient::removePartialFiles(folder);
        QDir().rmdir(folder);
    }
    // Found, not written: a start changes no setting, so a settings folder that
    // cannot be written costs nothing until the user changes something.
    recomputeFromDisk();
}

WhisperModelManager::~WhisperModelManager()
{
    // The program is quitting: a running download never gets to clean up after
    // itself, so what it was filling goes now, unless an earlier copy of the
    // model lives there (its temporary files go at the next start).
    for (auto running = m_running.begin(); running != m_running.end(); ++running) {
        // Stop is requested first; the folder goes only when it is incomplete, so an earlier full
        // copy survives.
        running->stop.request_stop();
        const QString folder = modelFolder() + u'/' + rawValue(running.key());
        if (!WhisperModelFiles::isComplete(folder))
            removeInsideModelFolder(modelFolder(), folder);
    }
}

QString WhisperModelManager::modelFolderIn(const UserFolders& folders)
{
    return folders.data + QStringLiteral("/Mirvel/WhisperModels");
}

std::optional<QString> WhisperModelManager::repository(LocalWhisperModel model) const
{
    // A missing setting falls back to the default owner. An invalid owner yields none: download
    // turns that into a user-facing error, and deleteModel skips that location.
    const QString owner = m_settings.stringValue(repositoryOwnerKey).value_or(defaultRepositoryOwner);
    if (!isPlainName(owner))
        return std::nullopt;
    return owner + u'/' + repositoryName(model);
}

QString WhisperModelManager::hubHost() const
{
    return m_hub.host();
}

WhisperModelManager::DownloadState WhisperModelManager::state(LocalWhisperModel model) const
{
    // A model that has never been given a state reports unknown.
    return m_states.value(model, DownloadState::of(DownloadState::Kind::unknown));
}

bool WhisperModelManager::isAnyDownloading() const
{
    return std::any_of(m_states.cbegin(), m_states.cend(),
                       [](const DownloadState& state) { return state.kind == DownloadState::Kind::downloading; });
}

std::optional<QString> WhisperModelManager::installedURL(LocalWhisperModel model) const
{
    const auto recorded = m_installedPaths.constFind(model);
    // The recorded path is used only while it still holds every required file; otherwise the disk
    // is scanned, so a moved or damaged model falls back to any complete copy found.
    if (recorded != m_installedPaths.constEnd() && WhisperModelFiles::isComplete(*recorded))
        return *recorded;
    return findModelFolder(model);
}

bool WhisperModelManager::isInstalled(LocalWhisperModel model) const
{
    return installedURL(model).has_value();
}

std::optional<QString> WhisperModelManager::findModelFolder(LocalWhisperModel model) const
{
    const QString name = rawValue(model);
    // Links are neither followed nor taken: a found folder is really inside.
    QDirIterator folders(modelFolder(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        if (folders.fileName() == name && WhisperModelFiles::isComplete(path))
            return path;
    }
    return std::nullopt;
}

QCoro::Task<> WhisperModelManager::download(LocalWhisperModel model)
{
    if (m_running.contains(model)) {
        // Joining: this call waits on the running download's future and returns without any
        // outcome of its own; the first call sets the state.
        QFuture<void> ended = m_running.value(model).ended;
        co_await qCoro(ended).waitForFinished();
        co_return;
    }
    QPromise<void> ended;
    // Started so the future stays unfinished and joiners block until finish().
    ended.start();
    const std::stop_source stop;
    // Registered before the first suspension, so any call arriving during the download joins it
    // instead of starting another.
    m_running.insert(model, RunningDownload{stop, ended.future()});
    setState(model, DownloadState::downloading(0));
    const QString variant = rawValue(model);

    try {
        // Called on the main thread only while the download runs.
        const auto progress = [this, model](double fraction) { setState(model, DownloadState::downloading(fraction)); };
        const std::optional<QString> repo = repository(model);
        if (!repo)
            throw UserFacingError(QStringLiteral("The Whisper model repository setting is not a valid owner name."));
        auto downloading = WhisperModelFiles::download(m_hub, *repo, model, modelFolder(), progress, stop.get_token());
        const QString folder = co_await downloading;

        // Removed before finish() releases the joiners, so a request made afterwards starts a
        // fresh download.
        m_running.remove(model);
        m_installedPaths.insert(model, folder);
        persistInstalledPaths();
        emit installedPathsChanged();
        setState(model, DownloadState::of(DownloadState::Kind::downloaded));
        // The size is measured only after the download completes, once the folder is final.
        m_diskSizes.insert(model, folderSize(folder));
        emit diskSizesChanged();
        Diagnostics::print(QStringLiteral("whisper"), QStringLiteral("downloaded %1 to: %2").arg(variant, folder));
    } catch (const std::exception& error) {
        m_running.remove(model);
        // A requested stop, whether from cancelDownload, cancelDownloads or the destructor,
        // separates a cancel from a real failure.
        if (stop.stop_requested()) {
            // Cancelled by the user: nothing failed, the model is as it was.
            setState(model, DownloadState::of(isInstalled(model) ? DownloadState::Kind::downloaded
                                                                  : DownloadState::Kind::notDownloaded));
            Diagnostics::print(QStringLiteral("whisper"), QStringLiteral("download cancelled for %1").arg(variant));
        } else {
            // The exception's text becomes the failed state's message that is shown.
            const QString message = QString::fromUtf8(error.what());
            setState(model, DownloadState::failed(message));
            Diagnostics::print(QStringLiteral("whisper"),
                               QStringLiteral("download FAILED for %1: %2").arg(variant, message));
        }
    }
    // Reached after success or any caught std::exception, releasing the callers waiting in the
    // joining branch.
    ended.finish();
}

void WhisperModelManager::cancelDownload(LocalWhisperModel model)
{
    // Does nothing when no download for this model runs.
    if (m_running.contains(model))
        m_running[model].stop.request_stop();
}

void WhisperModelManager::cancelDownloads()
{
    for (RunningDownload& running : m_running)
        running.stop.request_stop();
}

void WhisperModelManager::deleteModel(LocalWhisperModel model)
{
    // Removes the recorded or found copy, then both conventional locations,
    // "<owner>/<repository>/<raw name>" and "<raw name>", so no copy stays behind to be found by
    // the next scan.
    if (const std::optional<QString> folder = installedURL(model))
        removeInsideModelFolder(modelFolder(), *folder);
    const QString variant = rawValue(model);
    if (const std::optional<QString> repo = repository(model))
        removeInsideModelFolder(modelFolder(), modelFolder() + u'/' + *repo + u'/' + variant);
    removeInsideModelFolder(modelFolder(), modelFolder() + u'/' + variant);
    m_installedPaths.remove(model);
    // The state is set directly and all three signals are emitted together after the maps are
    // updated.
    m_states.insert(model, DownloadState::of(DownloadState::Kind::notDownloaded));
    m_diskSizes.insert(model, 0);
    persistInstalledPaths();
    emit installedPathsChanged();
    emit statesChanged();
    emit diskSizesChanged();
}

void WhisperModelManager::refresh()
{
    recomputeFromDisk();
    // Unlike the constructor, refresh writes what it found to settings.
    persistInstalledPaths();
}

void WhisperModelManager::recomputeFromDisk()
{
    for (const LocalWhisperModel model : allCases<LocalWhisperModel>()) {
        // A running download keeps its progress state; only its path and size follow the disk.
        const bool downloading = state(model).kind == DownloadState::Kind::downloading;
        if (const std::optional<QString> folder = installedURL(model)) {
            if (!downloading)
                m_states.insert(model, DownloadState::of(DownloadState::Kind::downloaded));
            m_installedPaths.insert(model, *folder);
            m_diskSizes.insert(model, folderSize(*folder));
        } else {
            if (!downloading)
                m_states.insert(model, DownloadState::of(DownloadState::Kind::notDownloaded));
            m_installedPaths.remove(model);
            m_diskSizes.insert(model, 0);
        }
    }
    emit statesChanged();
    emit diskSizesChanged();
    emit installedPathsChanged();
}

void WhisperModelManager::persistInstalledPaths() const
{
    QJsonObject stored;
    // Stored as file URLs, the form the constructor parses back with isLocalFile.
    for (auto entry = m_installedPaths.cbegin(); entry != m_installedPaths.cend(); ++entry)
        stored.insert(rawValue(entry.key()), QUrl::fromLocalFile(entry.value()).toString());
    // A refresh that found nothing new writes nothing.
    if (m_settings.mapValue(installedPathsKey).value_or(QJsonObject()) == stored)
        return;
    m_settings.setMap(installedPathsKey, stored);
}

void WhisperModelManager::setState(LocalWhisperModel model, DownloadState state)
{
    // Every state change goes through here and emits statesChanged, including each progress step.
    m_states.insert(model, std::move(state));
    emit statesChanged();
}

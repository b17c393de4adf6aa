#include "transcription/WhisperModelManager.h"

#include "platform/Folders.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

namespace {
const QString installedPathsKey = QStringLiteral("whisperInstalledPaths");

bool listsVisibleEntry(const QString& folder)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

qint64 folderSize(const QString& folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}
}

WhisperModelManager::WhisperModelManager(QObject* parent) : QObject(parent)
{
    QDir().mkpath(modelFolder());
    const std::optional<QJsonObject> stored = SettingsStore::standard().mapValue(installedPathsKey);
    if (stored) {
        for (auto entry = stored->begin(); entry != stored->end(); ++entry) {
            const std::optional<LocalWhisperModel> model = fromRawValue<LocalWhisperModel>(entry.key());
            if (!model || !entry.value().isString())
                continue;
            const QUrl url(entry.value().toString());
            if (url.isValid() && url.isLocalFile())
                m_installedPaths.insert(*model, url.toLocalFile());
        }
    }
    recomputeFromDisk();
}

QString WhisperModelManager::modelFolder()
{
    return Folders::applicationSupport() + QStringLiteral("/Mirvel/WhisperModels");
}

WhisperModelManager::DownloadState WhisperModelManager::state(LocalWhisperModel model) const
{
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
    if (recorded != m_installedPaths.constEnd() && listsVisibleEntry(*recorded))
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
    QDirIterator folders(modelFolder(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        if (folders.fileName() == name && listsVisibleEntry(path))
            return path;
    }
    return std::nullopt;
}

QCoro::Task<> WhisperModelManager::download(LocalWhisperModel model)
{
    if (isAnyDownloading())
        co_return;
    m_states.insert(model, DownloadState::downloading(0));
    emit statesChanged();
    //: Shown on a speech model's row when model downloads cannot run in this build
    m_states.insert(model, DownloadState::failed(tr("Downloading speech models is not available yet in this version of Mirvel.")));
    emit statesChanged();
}

void WhisperModelManager::deleteModel(LocalWhisperModel model)
{
    if (const std::optional<QString> folder = installedURL(model))
        QDir(*folder).removeRecursively();
    const QString name = rawValue(model);
    QDir(modelFolder() + u'/' + repository + u'/' + name).removeRecursively();
    QDir(modelFolder() + u'/' + name).removeRecursively();
    m_installedPaths.remove(model);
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
}

void WhisperModelManager::recomputeFromDisk()
{
    for (const LocalWhisperModel model : allCases<LocalWhisperModel>()) {
        if (const std::optional<QString> folder = installedURL(model)) {
            m_states.insert(model, DownloadState::of(DownloadState::Kind::downloaded));
            m_installedPaths.insert(model, *folder);
            m_diskSizes.insert(model, folderSize(*folder));
        } else {
            m_states.insert(model, DownloadState::of(DownloadState::Kind::notDownloaded));
            m_installedPaths.remove(model);
            m_diskSizes.insert(model, 0);
        }
    }
    persistInstalledPaths();
    emit statesChanged();
    emit diskSizesChanged();
    emit installedPathsChanged();
}

void WhisperModelManager::persistInstalledPaths() const
{
    QJsonObject stored;
    for (auto entry = m_installedPaths.cbegin(); entry != m_installedPaths.cend(); ++entry)
        stored.insert(rawValue(entry.key()), QUrl::fromLocalFile(entry.value()).toString());
    SettingsStore::standard().setMap(installedPathsKey, stored);
}

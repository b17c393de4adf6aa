#include "library/RecordingStore.h"

#include "library/RecordingJson.h"
#include "platform/AtomicFile.h"
#include "platform/Background.h"
#include "platform/DiskSpace.h"
#include "platform/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {
constexpr QLatin1String metadataFileName("metadata.json");

// The meeting kept in one entry of the library root, or nothing when the entry
// holds no readable meeting of its own. A folder whose name is not exactly its
// record's id text is left out: every path of the meeting is built from the id,
// so such a folder's media would never be found, a save would write a second
// folder and a delete would remove another meeting's folder.
std::optional<Recording> readMeeting(const QString& root, const QString& entry)
{
    QFile file(root + QLatin1Char('/') + entry + QLatin1Char('/') + metadataFileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One buffer per worker thread instead of a fresh large allocation per file.
    thread_local QByteArray contents;
    contents.resize(file.size());
    const qint64 length = file.read(contents.data(), contents.size());
    if (length < 0)
        return std::nullopt;
    try {
        Recording recording = RecordingJson::decode(QByteArrayView(contents.constData(), length));
        if (entry != uuidText(recording.id))
            return std::nullopt;
        return recording;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Runs on a worker thread and fans the reads out over the pool. A save that a
// killed process never finished leaves its temporary file beside
// "metadata.json"; those older than `loadStarted` are removed on the way.
QList<Recording> readLibrary(const QString& root, const QDateTime& loadStarted)
{
    const QStringList entries =
        QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    auto read = QtConcurrent::blockingMapped<QList<std::optional<Recording>>>(
        entries, [&root, &loadStarted](const QString& entry) {
            AtomicFile::removeLeftovers(root + QLatin1Char('/') + entry + QLatin1Char('/') + metadataFileName,
                                        loadStarted);
            return readMeeting(root, entry);
        });

    QList<Recording> recordings;
    recordings.reserve(read.size());
    for (std::optional<Recording>& recording : read) {
        if (recording)
            recordings.append(std::move(*recording));
    }
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.startedAt > b.startedAt; });
    return recordings;
}

// The reason the folder could not be removed, or nothing. A folder that is not
// there is no failure. A link in the library is removed itself; what it points
// to is not the meeting's.
std::optional<QString> removeFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    return std::nullopt;
}
}

RecordingStore::RecordingStore(const UserFolders& folders, QObject* parent)
    : QObject(parent), m_libraryFolder(libraryFolderIn(folders))
{
    Folders::makePrivatePath(m_libraryFolder);
}

QString RecordingStore::libraryFolderIn(const UserFolders& folders)
{
    return folders.data + QStringLiteral("/Mirvel/Recordings");
}

QString RecordingStore::folderPath(const QUuid& id) const
{
    return m_libraryFolder + QLatin1Char('/') + uuidText(id);
}

QString RecordingStore::mediaPath(const Recording& recording) const
{
    return folderPath(recording.id) + QLatin1Char('/') + recording.mediaFileName();
}

void RecordingStore::setRecordings(QList<Recording> recordings)
{
    // An assignment comes after any load still running, so that load's result is stale.
    ++m_loadGeneration;
    m_loading = false;
    m_changesDuringLoad.clear();
    m_recordings = std::move(recordings);
    emit reset();
    emit recordingsChanged();
}

std::optional<Recording> RecordingStore::recording(const QUuid& id) const
{
    const auto found = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&id](const Recording& candidate) { return candidate.id == id; });
    if (found == m_recordings.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<> RecordingStore::load()
{
    const quint64 generation = ++m_loadGeneration;
    if (!m_loading)
        m_changesDuringLoad.clear();
    m_loading = true;
    const QPointer<RecordingStore> self(this);

    // Saves run on this thread, so none is under way now; a file time may lag
    // the clock by a tick, hence the margin for the saves made while loading.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto reading = runInBackground([root = m_libraryFolder, started] { return readLibrary(root, started); });
    QList<Recording> loaded = co_await reading;

    // A later load or assignment owns the list now.
    if (!self || generation != m_loadGeneration)
        co_return;
    applyChangesMadeWhileLoading(loaded);
    m_loading = false;
    QList<Recording> previous = std::exchange(m_recordings, std::move(loaded));
    emit reset();
    emit recordingsChanged();
    // Freeing a large library takes a good while; the main thread need not wait for it.
    QThreadPool::globalInstance()->start([previous = std::move(previous)]() mutable { previous.clear(); });
}

void RecordingStore::save(const Recording& recording)
{
    Recording stored = recording;
    stored.title = uniqueTitle(recording.title, recording.id, m_recordings);
    if (const std::optional<QString> failure = write(stored))
        emit saveFailed(stored.id, stored.title, *failure);
    putIntoList(stored);
}

std::optional<QString> RecordingStore::saveReturningFailure(const Recording& recording)
{
    Recording stored = recording;
    stored.title = uniqueTitle(recording.title, recording.id, m_recordings);
    std::optional<QString> failure = write(stored);
    putIntoList(stored);
    return failure;
}

std::optional<QString> RecordingStore::addIfWritten(const Recording& recording)
{
    Recording stored = recording;
    stored.title = uniqueTitle(recording.title, recording.id, m_recordings);
    std::optional<QString> failure = write(stored);
    if (!failure)
        putIntoList(stored);
    return failure;
}

void RecordingStore::putIntoList(const Recording& stored)
{
    if (m_loading)
        m_changesDuringLoad.emplace_back(stored);
    applyToList(m_recordings, stored);
    emit saved(stored.id);
    emit recordingsChanged();
}

std::optional<QString> RecordingStore::write(const Recording& recording) const
{
    const std::optional<AtomicFile::Failure> failure =
        AtomicFile::write(folderPath(recording.id) + QLatin1Char('/') + metadataFileName,
                          RecordingJson::encode(recording));
    if (!failure)
        return std::nullopt;
    if (DiskSpace::isNoSpaceError(failure->code))
        return DiskSpace::notEnoughSpaceText(m_libraryFolder);
    return failure->reason;
}

void RecordingStore::deleteRecording(const QUuid& id)
{
    if (const std::optional<QString> failure = removeFolder(folderPath(id))) {
        const std::optional<Recording> meeting = recording(id);
        emit deleteFailed(id, meeting ? meeting->title : uuidText(id), *failure);
    }
    if (m_loading)
        m_changesDuringLoad.emplace_back(id);
    applyToList(m_recordings, id);
    emit removed(id);
    emit recordingsChanged();
}

void RecordingStore::applyChangesMadeWhileLoading(QList<Recording>& loaded)
{
    // A title made unique before the library was read may repeat a loaded one.
    // Only a meeting's last save counts: its file is what a restart reads.
    QSet<QUuid> renumbered;
    for (const Change& change : std::exchange(m_changesDuringLoad, {})) {
        if (const auto* saved = std::get_if<Recording>(&change)) {
            Recording stored = *saved;
            stored.title = uniqueTitle(saved->title, saved->id, loaded);
            if (stored.title != saved->title)
                renumbered.insert(stored.id);
            else
                renumbered.remove(stored.id);
            applyToList(loaded, stored);
        } else {
            renumbered.remove(std::get<QUuid>(change));
            applyToList(loaded, change);
        }
    }
    for (const Recording& recording : loaded) {
        if (!renumbered.remove(recording.id))
            continue;
        if (const std::optional<QString> failure = write(recording))
            emit saveFailed(recording.id, recording.title, *failure);
    }
}

void RecordingStore::applyToList(QList<Recording>& list, const Change& change) const
{
    if (const auto* saved = std::get_if<Recording>(&change)) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [saved](const Recording& candidate) { return candidate.id == saved->id; });
        if (found != list.end())
            *found = *saved;
        else
            list.prepend(*saved);
    } else {
        const QUuid& deleted = std::get<QUuid>(change);
        list.removeIf([&deleted](const Recording& candidate) { return candidate.id == deleted; });
    }
}

QString RecordingStore::uniqueTitle(const QString& title, const QUuid& excluding, const QList<Recording>& recordings)
{
    QString base = title.trimmed();
    if (base.isEmpty())
        base = Recording::untitledTitle();

    // Composed and decomposed forms of one accented letter name the same title.
    QSet<QString> taken;
    taken.reserve(recordings.size());
    for (const Recording& other : recordings) {
        if (other.id != excluding)
            taken.insert(other.title.normalized(QString::NormalizationForm_C));
    }
    const QString normalizedBase = base.normalized(QString::NormalizationForm_C);
    if (!taken.contains(normalizedBase))
        return base;
    for (int number = 2; number <= 10000; ++number) {
        const QString suffix = QStringLiteral(" (%1)").arg(number);
        if (!taken.contains(normalizedBase + suffix))
            return base + suffix;
    }
    return base + QStringLiteral(" (") + uuidText(randomUuid()).left(6) + QLatin1Char(')');
}

#include "capture/ImportManager.h"

#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/DiskSpace.h"
#include "platform/Folders.h"
#include "platform/RandomUuid.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
// The source's bytes into a new file that is the user's alone (0600) from its
// first byte, so not even a failed copy is ever readable by others.
std::error_code copyPrivately(const QString& source, const QString& destination)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {errno, std::generic_category()};
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return {errno, std::generic_category()};
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return {errno, std::generic_category()};
        if (read == 0)
            break;
        for (ssize_t written = 0; written < read;) {
            const ssize_t count = ::write(out, buffer.data() + written, std::size_t(read - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return {errno, std::generic_category()};
            written += count;
        }
    }
    // A full disk may only show when the data reaches it.
    if (::fsync(out) != 0)
        return {errno, std::generic_category()};
    return {};
}

// The text of a failed folder or copy: a full disk (the library's) in the
// words every full-disk failure uses, naming what the file needs.
QString copyFailureText(const std::error_code& error, const QString& library, qint64 neededBytes)
{
    if (DiskSpace::isNoSpaceError(error.value()))
        return DiskSpace::notEnoughSpaceText(library, neededBytes);
    return QString::fromStdString(error.message());
}

// The new meeting's folder and the copy, off the main thread: a large file
// must not freeze the window. A failure takes the folder away again with
// whatever the copy put there; throws ImportError::copyFailed.
void copyIntoLibrary(const QString& source, const QString& folder, const QString& destination)
{
    const qint64 size = QFileInfo(source).size();
    std::error_code error = Folders::makePrivatePath(folder);
    if (!error)
        error = copyPrivately(source, destination);
    if (error) {
        QDir(folder).removeRecursively();
        throw ImportManager::ImportError::copyFailed(copyFailureText(error, QFileInfo(folder).absolutePath(), size));
    }
}
}

ImportManager::ImportError ImportManager::ImportError::unsupportedExtension(const QString& extension)
{
    return {Kind::unsupportedExtension, QStringLiteral("Unsupported file type: .") + extension + QStringLiteral(".")};
}

ImportManager::ImportError ImportManager::ImportError::copyFailed(const QString& detail)
{
    return {Kind::copyFailed, QStringLiteral("Could not copy file into Mirvel's library: ") + detail};
}

ImportManager::ImportError ImportManager::ImportError::probeFailed(const QString& detail)
{
    return {Kind::probeFailed, QStringLiteral("Could not read media metadata: ") + detail};
}

ImportManager::ImportError ImportManager::ImportError::notReadable()
{
    return {Kind::notReadable, QStringLiteral("Couldn't read the selected file. Check permissions.")};
}

ImportManager::ImportError ImportManager::ImportError::notPlayable()
{
    return {Kind::notPlayable, QStringLiteral("The file isn't playable by FFmpeg. Try converting it first.")};
}

ImportManager::ImportManager(QObject* parent) : QObject(parent) {}

ImportManager::~ImportManager() = default;

const QSet<QString>& ImportManager::supportedExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("m4a"),
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),  QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("caf"), QStringLiteral("flac"), QStringLiteral("webm"),
        QStringLiteral("ogg"), QStringLiteral("opus"),
    };
    return extensions;
}

const ImportManager::Status& ImportManager::status() const { return m_status; }

const std::optional<QUuid>& ImportManager::lastImportedId() const { return m_lastImportedId; }

void ImportManager::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

ImportManager::Status ImportManager::failedStatus() const
{
    if (m_failures.size() == 1)
        return Status::failed(m_failures.first().message);
    QStringList lines;
    for (const Failure& failure : m_failures)
        lines.append(failure.fileName + QStringLiteral(": ") + failure.message);
    return Status::failed(lines.join(QStringLiteral("\n\n")));
}

void ImportManager::fail(const QString& filePath, const QString& message)
{
    m_failures.append({QFileInfo(filePath).fileName(), message});
    setStatus(failedStatus());
}

void ImportManager::dismissError()
{
    if (m_status.kind != Status::Kind::failed)
        return;
    m_failures.clear();
    setStatus(Status::idle());
}

QCoro::Task<> ImportManager::importFile(const QString& filePath, RecordingStore& store)
{
    const QFileInfo file(filePath);
    const QString extension = file.suffix().toLower();
    if (extension.isEmpty() || !supportedExtensions().contains(extension)) {
        fail(filePath, ImportError::unsupportedExtension(extension).message());
        co_return;
    }
    // A folder or a dangling link is as unreadable as a file without permission.
    if (!file.exists() || !file.isFile() || !file.isReadable()) {
        fail(filePath, ImportError::notReadable().message());
        co_return;
    }
    setStatus(Status::copying(0));

    Recording recording;
    try {
        auto probing = runInBackground([filePath] {
            try {
                return probeMedia(filePath);
            } catch (const MediaError& error) {
                throw ImportError::probeFailed(error.message());
            }
        });
        const MediaInfo info = co_await probing;
        if (!info.isPlayable)
            throw ImportError::notPlayable();
        const double duration = std::isfinite(info.durationSeconds) ? std::max(0.0, info.durationSeconds) : 0.0;

        recording.id = randomUuid();
        const QString title = file.completeBaseName().trimmed();
        recording.title = title.isEmpty() ? QStringLiteral("Imported meeting") : title;
        const QDateTime modified = file.lastModified().toUTC();
        const QDateTime start = modified.isValid() ? modified : QDateTime::currentDateTimeUtc();
        recording.setSpan(start, duration > 0 ? start.addMSecs(qint64(std::llround(duration * 1000)))
                                              : QDateTime::currentDateTimeUtc());
        recording.mediaFilename = QStringLiteral("recording.") + extension;

        const QString folder = store.folderPath(recording.id);
        const QString destination = store.mediaPath(recording);
        auto copying = runInBackground([filePath, folder, destination] { copyIntoLibrary(filePath, folder, destination); });
        co_await copying;
    } catch (const UserFacingError& error) {
        fail(filePath, error.message());
        co_return;
    }

    setStatus(Status::finalizing());
    // A meeting whose file cannot be written would be listed until the next
    // start and then vanish: it is not listed, and its folder goes.
    if (const std::optional<QString> notSaved = store.addIfWritten(recording)) {
        QDir(store.folderPath(recording.id)).removeRecursively();
        fail(filePath, ImportError::copyFailed(*notSaved).message());
        co_return;
    }
    m_lastImportedId = recording.id;
    emit lastImportedIdChanged();
    setStatus(m_failures.isEmpty() ? Status::idle() : failedStatus());
}

/*
 * Imports an outside media file as a new library meeting. The extension and readability are
 * checked on the calling thread, then the file is probed and copied on worker threads, and the
 * meeting is saved only after both succeed. Status goes from copying to finalizing to idle, or to
 * failed. Each failure is added to a list, so the failed status shows every failed file until
 * dismissError clears it; because ImportError is a UserFacingError, one catch reports probe,
 * playability and copy failures alike.
 */
#include "capture/ImportManager.h"

#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/Folders.h"
#include "platform/RandomUuid.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <filesystem>

namespace {
// The folder, the removal of an earlier file and the copy, off the main thread:
// a large file must not freeze the window. Throws UserFacingError.
void copyIntoLibrary(const QString& source, const QString& folder, const QString& destination)
{
    namespace fs = std::filesystem;
    // The meeting folder is made first; its error code becomes a UserFacingError whose text is the
    // system's message.
    std::error_code error = Folders::makePrivatePath(folder);
    if (error)
        throw UserFacingError(QString::fromStdString(error.message()));
    const fs::path target(destination.toStdString());
    // symlink_status is used so that a dangling link at the destination counts as existing and is
    // removed, not followed. copy_file with default options reports an error when the target
    // exists, so an earlier file must go first.
    if (fs::exists(fs::symlink_status(target))) {
        fs::remove(target, error);
        if (error)
            throw UserFacingError(QString::fromStdString(error.message()));
    }
    fs::copy_file(fs::path(source.toStdString()), target, error);
    if (error)
        throw ImportManager::ImportError::copyFailed(QString::fromStdString(error.message()));
    // The copy takes the source's mode; in the library it is the user's alone.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
}
}

ImportManager::ImportError ImportManager::ImportError::unsupportedExtension(const QString& extension)
{
    // For example, the extension "xyz" gives "Unsupported file type: .xyz.".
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
    // The set is built once, on first call, and shared by every later call.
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
    // Status has a defaulted operator==, so setting an equal status emits no statusChanged.
    if (m_status == status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

ImportManager::Status ImportManager::failedStatus() const
{
    // One failure shows its message alone. With several, each line is prefixed by its file name
    // and separated by a blank line, as "a.mov: …" then "b.wav: …".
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
    // Only a failed status is cleared; while an import is copying or finalizing, the failure list
    // and status stay.
    if (m_status.kind != Status::Kind::failed)
        return;
    m_failures.clear();
    setStatus(Status::idle());
}

QCoro::Task<> ImportManager::importFile(const QString& filePath, RecordingStore& store)
{
    const QFileInfo file(filePath);
    // suffix() is the text after the last dot, lowered, so "talk.final.MP4" gives "mp4".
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
        // A MediaError from the probe is rethrown as probeFailed, a UserFacingError, so the catch
        // below reports it with the other failures.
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
        // A NaN or infinite duration becomes 0, and a negative one is clamped to 0.
        const double duration = std::isfinite(info.durationSeconds) ? std::max(0.0, info.durationSeconds) : 0.0;

        recording.id = randomUuid();
        const QString title = file.completeBaseName().trimmed();
        // completeBaseName drops only the last suffix: "notes.final.mov" gives "notes.final"; a
        // blank name falls back to "Imported meeting".
        recording.title = title.isEmpty() ? QStringLiteral("Imported meeting") : title;
        const QDateTime modified = file.lastModified().toUTC();
        const QDateTime start = modified.isValid() ? modified : QDateTime::currentDateTimeUtc();
        // The end is the file's modification time plus its duration rounded to milliseconds:
        // 12.3456 s adds 12346 ms. With no duration, the end is now.
        recording.setSpan(start, duration > 0 ? start.addMSecs(qint64(std::llround(duration * 1000)))
                                              : QDateTime::currentDateTimeUtc());
        recording.mediaFilename = QStringLiteral("recording.") + extension;

        // The store is queried here, on the calling thread; only plain strings are captured by the
        // worker.
        const QString folder = store.folderPath(recording.id);
        const QString destination = store.mediaPath(recording);
        auto copying = runInBackground([filePath, folder, destination] { copyIntoLibrary(filePath, folder, destination); });
        co_await copying;
    } catch (const UserFacingError& error) {
        fail(filePath, error.message());
        co_return;
    }

    setStatus(Status::finalizing());
    store.save(recording);
    m_lastImportedId = recording.id;
    emit lastImportedIdChanged();
    // Failures from other imports that ran meanwhile stay shown instead of the status going idle.
    setStatus(m_failures.isEmpty() ? Status::idle() : failedStatus());
}

#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stop_token>

class HttpClient;
class SettingsStore;

// Why a model download failed. Transfer failures arrive as HttpError instead.
class ModelHubError : public UserFacingError {
public:
    enum class Kind { repositoryNotFound, httpError, invalidListing, implausibleSize, missingFile, refusedFile,
                      sizeMismatch, oversizedFile, checksumMismatch, fileSystem };

    static ModelHubError repositoryNotFound(const QString& repository);
    static ModelHubError httpError(int status, const QString& what);
    static ModelHubError invalidListing(const QString& detail);
    static ModelHubError implausibleSize(const QString& repository);
    static ModelHubError missingFile(const QString& path);
    static ModelHubError refusedFile(const QString& path);
    static ModelHubError sizeMismatch(const QString& path);
    static ModelHubError oversizedFile(const QString& path);
    static ModelHubError checksumMismatch(const QString& path);
    static ModelHubError fileSystem(const QString& detail);

    Kind kind() const noexcept { return m_kind; }

private:
    ModelHubError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// One file of a repository as the hub lists it.
struct ModelHubFile {
    QString path;
    qint64 size = 0;
    // Large files: the SHA-256 of the content. Small files: the git blob SHA-1.
    QByteArray sha256;
    QByteArray gitBlobSha1;
};

// Downloads model repositories from a Hugging Face-style hub, whose address is
// the "modelHubEndpoint" setting. Only data formats are fetched (safetensors,
// JSON, plain text): never pickled weights or code, and never a path that
// could leave the target folder. Before anything is fetched the listed total
// plus a margin must fit in the free space (else `DiskFullError`), and must be
// a size a model can have (else `implausibleSize`). Files
// arrive under short hidden temporary names ("*.partial") inside the target
// folder, each cut off at its listed size, and are checked against the listing
// (size, then SHA-256 or the git blob hash); only when every file passed are
// they renamed into place, so a failed or cancelled download leaves no model
// that could look installed; it removes, off the main thread, the temporary
// files it began and the folders it made, once they are empty. A full disk stops the download at once with
// `DiskFullError`. Listings are read, and files written and checked, off the
// main thread; a listing larger than `largestListing` fails. However fast the
// bytes arrive, the main thread hears of them only through the progress,
// sampled every `progressInterval`. Main thread. One download per target folder.
class ModelHubClient {
public:
    struct Download {
        QString repository;  // owner/name
        QString revision = QStringLiteral("main");
        QStringList requiredFiles;
        // Fetched when the repository has them.
        QStringList optionalFiles;
        // Also fetched: every listed file whose whole path this matches (such
        // as the shards of a model's weights); none when it is empty.
        QRegularExpression optionalPattern;
        QString targetFolder;
        // One fraction (0 to 1) over all bytes of the download, on the main
        // thread: 0 at the start, the bytes so far at most every
        // `progressInterval` while they arrive, and 1 once the files are in place.
        std::function<void(double)> progress;
        std::stop_token stop;
    };

    // How often a download's progress is passed on while its bytes arrive.
    static constexpr std::chrono::milliseconds progressInterval{100};

    // Longest wait for a byte before a download counts as stalled. A file
    // downloads for as long as its bytes move; a listing, a few hundred
    // kilobytes, must also be whole within `listingDeadline`.
    static constexpr std::chrono::seconds stallTimeout{60};
    static constexpr std::chrono::minutes listingDeadline{1};
    // More than any model: a listing whose wanted files add up to more, or
    // whose sizes cannot be added up, is refused before anything is fetched.
    static constexpr qint64 largestModel = 1ll << 40;
    // Most bytes of a listing read; the hub's largest repositories list well under it.
    static constexpr qint64 largestListing = 64ll << 20;
    // Free space asked for beyond the listed bytes, so a finished download does
    // not leave the disk full.
    static constexpr qint64 freeSpaceMargin = 256ll << 20;

    // `settings` holds the hub's address; it must outlive the client.
    ModelHubClient(HttpClient& http, const SettingsStore& settings, std::chrono::milliseconds stall = stallTimeout,
                   qint64 spaceMargin = freeSpaceMargin, std::chrono::milliseconds listingTime = listingDeadline);

    // The host (and port, when not the scheme's own) downloads come from, as the hub setting names it.
    QString host() const;
    // The repository's files at the revision.
    QCoro::Task<QList<ModelHubFile>> listFiles(QString repository, QString revision, std::stop_token stop = {});
    // Fetches the files into `targetFolder` (made when missing) and returns it.
    QCoro::Task<QString> download(Download request);

    // A relative path of the data formats the program reads, staying inside its
    // folder, each of its names short enough for the file system.
    static bool isAcceptableFile(const QString& path);
    // The files of a listing reply; throws `invalidListing`.
    static QList<ModelHubFile> parseListing(const QByteArray& body);
    // The requested files of a listing: required ones first, then optional
    // ones, then those matching `optionalPattern` (unless it is empty) in
    // listing order, each once; throws `missingFile` or `refusedFile`.
    static QList<ModelHubFile> pickFiles(const QList<ModelHubFile>& listed, const QStringList& requiredFiles,
                                         const QStringList& optionalFiles,
                                         const QRegularExpression& optionalPattern = {});
    // Removes temporary files an interrupted download left in `folder`; none
    // while a download of this process is filling it.
    static void removePartialFiles(const QString& folder);

private:
    // What `download` does before the memory it took goes back.
    QCoro::Task<QString> downloadFiles(Download request);
    QCoro::Task<QByteArray> fetchListing(const QString& repository, const QString& revision, std::stop_token stop);
    // Renames the checked temporary files to their places, all or none.
    static void moveIntoPlace(const QString& targetFolder, const QList<ModelHubFile>& files,
                              const QStringList& temporary);
    QCoro::Task<> fetchFile(const Download& request, const ModelHubFile& file, const QString& temporaryPath,
                            std::function<void(qint64)> received);

    HttpClient& m_http;
    const SettingsStore& m_settings;
    std::chrono::milliseconds m_stall;
    qint64 m_spaceMargin;
    std::chrono::milliseconds m_listingTime;
};

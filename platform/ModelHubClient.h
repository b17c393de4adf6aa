#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stop_token>

class HttpClient;

// Why a model download failed. Transfer failures arrive as HttpError instead.
class ModelHubError : public UserFacingError {
public:
    enum class Kind { repositoryNotFound, httpError, invalidListing, missingFile, refusedFile, sizeMismatch,
                      checksumMismatch, fileSystem };

    static ModelHubError repositoryNotFound(const QString& repository);
    static ModelHubError httpError(int status, const QString& what);
    static ModelHubError invalidListing(const QString& detail);
    static ModelHubError missingFile(const QString& path);
    static ModelHubError refusedFile(const QString& path);
    static ModelHubError sizeMismatch(const QString& path);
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
// could leave the target folder. Files arrive under hidden temporary names
// inside the target folder and are checked against the listing (size, then
// SHA-256 or the git blob hash); only when every file passed are they renamed
// into place, so a failed or cancelled download leaves no model that could
// look installed. Main thread; progress may be called on any thread.
class ModelHubClient {
public:
    struct Download {
        QString repository;  // owner/name
        QString revision = QStringLiteral("main");
        QStringList requiredFiles;
        // Fetched when the repository has them.
        QStringList optionalFiles;
        QString targetFolder;
        // One fraction (0 to 1) over all bytes of the download.
        std::function<void(double)> progress;
        std::stop_token stop;
    };

    // Longest wait for a byte before a download counts as stalled.
    static constexpr std::chrono::seconds stallTimeout{60};

    explicit ModelHubClient(HttpClient& http, std::chrono::milliseconds stall = stallTimeout);

    // The repository's files at the revision.
    QCoro::Task<QList<ModelHubFile>> listFiles(QString repository, QString revision);
    // Fetches the files into `targetFolder` (made when missing) and returns it.
    QCoro::Task<QString> download(Download request);

    // A relative path of the data formats the program reads, staying inside its folder.
    static bool isAcceptableFile(const QString& path);

private:
    QCoro::Task<> fetchFile(const Download& request, const ModelHubFile& file, const QString& temporaryPath,
                            std::function<void(qint64)> received);

    HttpClient& m_http;
    std::chrono::milliseconds m_stall;
};

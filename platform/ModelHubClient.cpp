/*
 * Downloads chosen files of a model repository from the model hub into a folder. A download
 * fetches the recursive file listing, then parses it and picks files on a background thread. It
 * refuses totals beyond largestModel or the free disk space. Each file then streams into its own
 * hidden temporary file, hashed as it arrives and checked against its listed size and checksum.
 * Only when every file has arrived are all of them renamed into place. A failure removes the
 * temporaries begun and any folders the download made. A process-wide count of folders being
 * filled keeps removePartialFiles off a running download's temporaries.
 */
#include "platform/ModelHubClient.h"

#include "platform/Background.h"
#include "platform/DiskSpace.h"
#include "platform/FreedMemory.h"
#include "platform/HttpClient.h"
#include "platform/ServiceCall.h"
#include "platform/ServiceHosts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {
// isAcceptableFile takes only paths ending in one of these, compared case-insensitively.
const QStringList dataSuffixes = {QStringLiteral(".safetensors"), QStringLiteral(".json"), QStringLiteral(".txt")};
// Ending of every temporary name; removePartialFiles finds leftovers by it together with the
// leading dot.
const QString partialSuffix = QStringLiteral(".partial");

// Percent-encodes each segment but keeps the slashes between them, so "org/my model" becomes
// "org/my%20model" and stays a path in the URL.
QString encodedPath(const QString& path)
{
    QStringList parts = path.split(u'/');
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(u'/');
}

QUrl hubUrl(const SettingsStore& settings, const QString& path)
{
    return ServiceHosts::url(settings, ServiceHosts::Service::modelHub, path);
}

// Short and unique whatever the hub's names are: two files can never share one,
// and no name grows past the file system's limit. Each is made when its file
// is begun, not all at once: a listing may name a hundred thousand.
class TemporaryNames {
public:
    // The prefix is "<folder>/.<random hex>-": the dot hides the files, and the random part
    // differs between downloads into one folder. Index 3 then gives "<folder>/.<hex>-3.partial".
    explicit TemporaryNames(const QString& targetFolder)
        : m_prefix(QStringLiteral("%1/.%2-").arg(targetFolder, QString::number(QRandomGenerator::global()->generate(), 16)))
    {
    }
    QString operator[](qsizetype index) const { return m_prefix + QString::number(index) + partialSuffix; }
    // The names for indexes 0 to count-1, in the order the wanted files are begun.
    QStringList first(qsizetype count) const
    {
        QStringList names;
        names.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            names.append((*this)[i]);
        return names;
    }

private:
    QString m_prefix;
};

// Folders a download of this process is writing into, with how many. Their
// temporary files belong to that download, not to an interrupted one, when the
// same model is fetched twice at once (from Settings and for a transcription).
QHash<QString, int>& foldersBeingFilled()
{
    static QHash<QString, int> folders;
    return folders;
}

class FolderBeingFilled {
public:
    // The path is cleaned so "a/b/" and "a/b" count as one folder.
    explicit FolderBeingFilled(const QString& folder) : m_folder(QDir::cleanPath(folder)) { ++foldersBeingFilled()[m_folder]; }
    ~FolderBeingFilled()
    {
        // The entry goes at zero, so removePartialFiles' contains() sees only folders still being
        // filled.
        if (--foldersBeingFilled()[m_folder] == 0)
            foldersBeingFilled().remove(m_folder);
    }
    FolderBeingFilled(const FolderBeingFilled&) = delete;
    FolderBeingFilled& operator=(const FolderBeingFilled&) = delete;

private:
    QString m_folder;
};

// Failures to remove are ignored; whatever cannot be removed stays.
void removeFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        QFile::remove(path);
}

// The folders that making `folder` would create, the innermost first.
QStringList missingFolders(const QString& folder)
{
    // Walks up from the folder while a path neither exists nor is a dangling symlink, stopping at
    // the root. With /m existing, "/m/a/b" gives ["/m/a/b", "/m/a"]. This must run before the
    // folder is made, or nothing is missing.
    QStringList missing;
    for (QString path = QDir::cleanPath(folder); !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
         path = QFileInfo(path).absolutePath()) {
        if (QDir(path).isRoot())
            break;
        missing.append(path);
    }
    return missing;
}

// What a download that did not finish leaves: the temporary files it made,
// then the folders it made, innermost first, each once it is empty. A folder
// that holds anything else, or that was there before, stays.
void removeLeftovers(const QStringList& temporaryFiles, const QStringList& madeFolders)
{
    // Files go first so the folders can be empty. rmdir fails on a folder that is not empty, and
    // then every outer folder is not empty either, so the loop stops.
    removeFiles(temporaryFiles);
    for (const QString& folder : madeFolders) {
        if (!QDir().rmdir(folder))
            break;
    }
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::generic_category().message(code));
}

// A failed write or move in `folder`: the full disk by its error code, else the system's reason.
[[noreturn]] void throwFileSystemFailure(int code, const QString& folder, const QString& what)
{
    // A full disk becomes DiskFullError so the caller can tell it from other file-system failures.
    if (DiskSpace::isNoSpaceError(code))
        throw DiskFullError(folder);
    throw ModelHubError::fileSystem(QStringLiteral("%1: %2").arg(what, systemReason(code)));
}

// Passes the download's progress on, 0 now and then the share of `doneBytes`
// every `progressInterval` while it moves.
void sampleProgress(QTimer& sampler, const ModelHubClient::Download& request,
                    const std::shared_ptr<std::atomic<qint64>>& doneBytes, qint64 totalBytes)
{
    // Without a progress callback the timer is never connected or started.
    if (!request.progress)
        return;
    request.progress(0);
    sampler.setInterval(ModelHubClient::progressInterval);
    // The lambda holds `request` by reference, so the request must outlive the timer; in
    // downloadFiles both live in the coroutine frame. With 250 of 1000 bytes done it reports 0.25,
    // and it skips ticks where nothing moved. When the total is 0, only the 0 here and the final
    // 1.0 are reported.
    QObject::connect(&sampler, &QTimer::timeout, [&request, doneBytes, totalBytes, reported = qint64(0)]() mutable {
        const qint64 done = *doneBytes;
        if (done == reported || totalBytes <= 0)
            return;
        reported = done;
        request.progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(totalBytes)));
    });
    sampler.start();
}

// A temporary file written with plain system calls, so a failed write keeps its error code.
class PartialFile {
public:
    // O_EXCL refuses a name that already exists and O_NOFOLLOW a symlink there. errno is read in
    // the initializer, right after open, before anything else can change it.
    explicit PartialFile(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644)),
          m_openError(m_fd < 0 ? errno : 0)
    {
    }
    ~PartialFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // 0 when the file is open, else the error code.
    int openError() const { return m_openError; }
    // 0 when every byte was written, else the error code.
    int write(const QByteArray& bytes)
    {
        // Partial writes go on from where they stopped, and EINTR is retried.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t count = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (count < 0 && errno != EINTR)
                return errno;
            if (count > 0)
                done += count;
        }
        return 0;
    }
    int close()
    {
        // The descriptor is set to -1 whatever close returns, so the destructor never closes it
        // twice.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
    int m_openError;
};
}

ModelHubError ModelHubError::repositoryNotFound(const QString& repository)
{
    return {Kind::repositoryNotFound, QStringLiteral("The model repository %1 was not found on the model hub.").arg(repository)};
}

ModelHubError ModelHubError::httpError(int status, const QString& what)
{
    return {Kind::httpError, QStringLiteral("The model hub answered HTTP %1 for %2.").arg(status).arg(what)};
}

ModelHubError ModelHubError::invalidListing(const QString& detail)
{
    return {Kind::invalidListing, QStringLiteral("The model hub sent a file list that cannot be read: %1").arg(detail)};
}

ModelHubError ModelHubError::implausibleSize(const QString& repository)
{
    // This is the one message marked for translation. It shows largestModel in SI units with one
    // decimal.
    return {Kind::implausibleSize,
            //: A model download refused before it began; %1 is the model's repository, %2 a size such as "1.1 TB"
            QCoreApplication::translate("ModelHubError", "The model hub lists the files of %1 as larger than %2, "
                                                         "more than any model can be. Nothing was downloaded.")
                .arg(repository, QLocale().formattedDataSize(ModelHubClient::largestModel, 1,
                                                             QLocale::DataSizeSIFormat))};
}

ModelHubError ModelHubError::missingFile(const QString& path)
{
    return {Kind::missingFile, QStringLiteral("The model repository has no file %1.").arg(path)};
}

ModelHubError ModelHubError::refusedFile(const QString& path)
{
    return {Kind::refusedFile, QStringLiteral("The model file %1 is not a data file Mirvel accepts.").arg(path)};
}

ModelHubError ModelHubError::sizeMismatch(const QString& path)
{
    return {Kind::sizeMismatch, QStringLiteral("The download of %1 is incomplete.").arg(path)};
}

ModelHubError ModelHubError::oversizedFile(const QString& path)
{
    return {Kind::oversizedFile, QStringLiteral("The model hub sent more of %1 than it listed.").arg(path)};
}

ModelHubError ModelHubError::checksumMismatch(const QString& path)
{
    return {Kind::checksumMismatch, QStringLiteral("The download of %1 is damaged (its checksum does not match).").arg(path)};
}

ModelHubError ModelHubError::fileSystem(const QString& detail)
{
    return {Kind::fileSystem, QStringLiteral("The model could not be saved: %1").arg(detail)};
}

ModelHubClient::ModelHubClient(HttpClient& http, const SettingsStore& settings, std::chrono::milliseconds stall,
                               qint64 spaceMargin, std::chrono::milliseconds listingTime)
    : m_http(http), m_settings(settings), m_stall(stall), m_spaceMargin(spaceMargin), m_listingTime(listingTime)
{
}

bool ModelHubClient::isAcceptableFile(const QString& path)
{
    // Rejects absolute paths, backslashes and NUL. Each segment must be non-empty, must not start
    // with a dot (which also covers "." and ".."), and must fit NAME_MAX once encoded. So
    // "sub/model.safetensors" passes, while ".cache/x.json", "a//b.txt" and "model.bin" do not.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.startsWith(u'.')
            || QFile::encodeName(part).size() > NAME_MAX)
            return false;
    }
    return std::any_of(dataSuffixes.cbegin(), dataSuffixes.cend(),
                       [&path](const QString& suffix) { return path.endsWith(suffix, Qt::CaseInsensitive); });
}

QCoro::Task<QByteArray> ModelHubClient::fetchListing(const QString& repository, const QString& revision,
                                                     std::stop_token stop)
{
    HttpRequest request;
    // GET /api/models/<repository>/tree/<revision>?recursive=true. The stall timeout bounds each
    // wait, the listing time bounds the whole request, and largestListing caps the body.
    request.url = hubUrl(m_settings,
                         QStringLiteral("/api/models/%1/tree/%2").arg(encodedPath(repository), encodedPath(revision)));
    request.url.setQuery(QStringLiteral("recursive=true"));
    request.timeout = m_stall;
    request.deadline = m_listingTime;
    request.largestReply = largestListing;
    HttpHandlers handlers;
    handlers.stop = std::move(stop);
    auto sending = sendToService(m_http, ServiceHosts::Service::modelHub, std::move(request), std::move(handlers));
    const HttpReply reply = co_await sending;
    // Both 404 and 401 are reported as a missing repository; any other failing status as an HTTP
    // error.
    if (reply.status == 404 || reply.status == 401)
        throw ModelHubError::repositoryNotFound(repository);
    if (!reply.isSuccess())
        throw ModelHubError::httpError(reply.status, repository);
    co_return reply.body;
}

QString ModelHubClient::host() const
{
    const QUrl base = hubUrl(m_settings, {});
    // The port appears only when the hub URL names one, as in "host:8080".
    return base.port() < 0 ? base.host() : QStringLiteral("%1:%2").arg(base.host()).arg(base.port());
}

QCoro::Task<QList<ModelHubFile>> ModelHubClient::listFiles(QString repository, QString revision, std::stop_token stop)
{
    auto fetching = fetchListing(repository, revision, std::move(stop));
    const QByteArray body = co_await fetching;
    // The body is copied into the background task, which parses it off the calling thread.
    auto parsing = runInBackground([body] { return parseListing(body); });
    co_return co_await parsing;
}

QList<ModelHubFile> ModelHubClient::parseListing(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        throw ModelHubError::invalidListing(QStringLiteral("not a JSON list"));
    const QJsonArray entries = document.array();
    QList<ModelHubFile> files;
    files.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        // A value that is not an object reads as an empty object, whose type is not "file", so it
        // is skipped like a directory.
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("type")).toString() != QLatin1String("file"))
            continue;
        ModelHubFile file;
        file.path = entry.value(QStringLiteral("path")).toString();
        const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
        // LFS entries carry the size and SHA-256 under "lfs"; other files carry their git blob
        // SHA-1 in "oid". Both are lower-cased so they compare with the hex digest later.
        if (!lfs.isEmpty()) {
            file.size = lfs.value(QStringLiteral("size")).toInteger(-1);
            file.sha256 = lfs.value(QStringLiteral("oid")).toString().toLatin1().toLower();
        } else {
            file.size = entry.value(QStringLiteral("size")).toInteger(-1);
            file.gitBlobSha1 = entry.value(QStringLiteral("oid")).toString().toLatin1().toLower();
        }
        // A missing size reads as -1 through toInteger's default, so it fails here.
        if (file.path.isEmpty() || file.size < 0 || (file.sha256.isEmpty() && file.gitBlobSha1.isEmpty()))
            throw ModelHubError::invalidListing(QStringLiteral("an entry lacks its path, size or hash"));
        files.append(file);
    }
    return files;
}

QList<ModelHubFile> ModelHubClient::pickFiles(const QList<ModelHubFile>& listed, const QStringList& requiredFiles,
                                              const QStringList& optionalFiles,
                                              const QRegularExpression& optionalPattern)
{
    // Paths repeated in the listing keep the last index.
    QHash<QString, qsizetype> byPath;
    byPath.reserve(listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i)
        byPath.insert(listed[i].path, i);
    QList<ModelHubFile> wanted;
    // Required names come first, in the order given, then optional ones. A missing required name
    // throws, while a missing optional one is skipped. Every picked path must pass
    // isAcceptableFile.
    for (const QStringList* names : {&requiredFiles, &optionalFiles}) {
        for (const QString& name : *names) {
            const auto found = byPath.constFind(name);
            if (found == byPath.constEnd()) {
                if (names == &requiredFiles)
                    throw ModelHubError::missingFile(name);
                continue;
            }
            const ModelHubFile& file = listed[*found];
            if (!isAcceptableFile(file.path))
                throw ModelHubError::refusedFile(file.path);
            wanted.append(file);
        }
    }
    if (optionalPattern.pattern().isEmpty())
        return wanted;
    QSet<QString> named;
    for (const ModelHubFile& file : wanted)
        named.insert(file.path);
    // anchoredPattern makes the pattern match whole paths only: "tokenizer\\.json" takes
    // "tokenizer.json" but not "old/tokenizer.json". Files already picked by name are not added
    // twice, and the listing's order is kept.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(optionalPattern.pattern()),
                                   optionalPattern.patternOptions());
    for (const ModelHubFile& file : listed) {
        if (named.contains(file.path) || !whole.match(file.path).hasMatch())
            continue;
        if (!isAcceptableFile(file.path))
            throw ModelHubError::refusedFile(file.path);
        named.insert(file.path);
        wanted.append(file);
    }
    return wanted;
}

void ModelHubClient::removePartialFiles(const QString& folder)
{
    // Only hidden ".*.partial" files directly in the folder are removed, and none while a download
    // of this process is filling it.
    if (foldersBeingFilled().contains(QDir::cleanPath(folder)))
        return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral(".*") + partialSuffix}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

QCoro::Task<QString> ModelHubClient::download(Download request)
{
    std::exception_ptr failure;
    QString folder;
    {
        auto downloading = downloadFiles(std::move(request));
        try {
            folder = co_await downloading;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The listing and its names went with the download; without this, every
    // worker thread that read one would keep its size for the rest of the run.
    auto returning = runInBackground(returnFreedMemory);
    co_await returning;
    if (failure)
        std::rethrow_exception(failure);
    co_return folder;
}

QCoro::Task<QString> ModelHubClient::downloadFiles(Download request)
{
    QList<ModelHubFile> wanted;
    {
        auto fetching = fetchListing(request.repository, request.revision, request.stop);
        QByteArray body = co_await fetching;
        auto picking = runInBackground([body = std::move(body), required = request.requiredFiles,
                                        optional = request.optionalFiles, pattern = request.optionalPattern] {
            return pickFiles(parseListing(body), required, optional, pattern);
        });
        wanted = co_await picking;
    }

    // Each size is checked before it is added, so the sum cannot overflow.
    qint64 totalBytes = 0;
    for (const ModelHubFile& file : wanted) {
        // Comparing against largestModel - totalBytes keeps the sum below largestModel, so it
        // never overflows.
        if (file.size < 0 || file.size > largestModel - totalBytes)
            throw ModelHubError::implausibleSize(request.repository);
        totalBytes += file.size;
    }
    const std::optional<qint64> available = DiskSpace::availableBytes(request.targetFolder);
    // When the free space is unknown the check is skipped. A total of 3,000,000,000 bytes with a
    // 500,000,000 margin against 3,200,000,000 free throws.
    if (available && *available < totalBytes + m_spaceMargin)
        throw DiskFullError(request.targetFolder, totalBytes + m_spaceMargin);

    // Taken before mkpath, which would otherwise leave nothing missing to record.
    const QStringList madeFolders = missingFolders(request.targetFolder);
    if (!QDir().mkpath(request.targetFolder))
        throw ModelHubError::fileSystem(QStringLiteral("the folder %1 cannot be made").arg(request.targetFolder));
    // This runs before the folder is registered; afterwards it would skip the folder. The
    // registration lasts until the coroutine returns, cleanup included.
    removePartialFiles(request.targetFolder);
    const FolderBeingFilled filling(request.targetFolder);

    const TemporaryNames temporary(request.targetFolder);
    // How many temporary files were begun: only those are removed.
    qsizetype begun = 0;
    std::exception_ptr failure;
    try {
        // Counted on the network thread as the bytes are written; the timer
        // reads it on the main thread, so no event is queued per piece received.
        auto doneBytes = std::make_shared<std::atomic<qint64>>(0);
        QTimer sampler;
        sampleProgress(sampler, request, doneBytes, totalBytes);
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            // Bytes of the files already done, since each was checked to equal its listed size.
            // The callback adds this file's count to it, so doneBytes stays the total so far.
            const qint64 before = *doneBytes;
            std::function<void(qint64)> received = [doneBytes, before](qint64 fileBytes) { *doneBytes = before + fileBytes; };
            // Set before the fetch, so a file that fails partway is removed too.
            begun = i + 1;
            auto fetchingFile = fetchFile(request, wanted[i], temporary[i], std::move(received));
            co_await fetchingFile;
        }
        sampler.stop();
        // All files are moved only after every one arrived and was checked.
        moveIntoPlace(request.targetFolder, wanted, temporary.first(wanted.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // However many files the listing named, the window goes on while they go.
        auto removing = runInBackground([files = temporary.first(begun), madeFolders] { removeLeftovers(files, madeFolders); });
        co_await removing;
        std::rethrow_exception(failure);
    }
    if (request.progress)
        request.progress(1.0);
    co_return request.targetFolder;
}

void ModelHubClient::moveIntoPlace(const QString& targetFolder, const QList<ModelHubFile>& files,
                                   const QStringList& temporary)
{
    QStringList finalPaths;
    // First every final path is checked and its parent folders made, so a layout problem throws
    // before anything is renamed.
    for (const ModelHubFile& file : files) {
        const QString finalPath = targetFolder + u'/' + file.path;
        if (QFileInfo(finalPath).isDir() || !QDir().mkpath(QFileInfo(finalPath).absolutePath()))
            throw ModelHubError::fileSystem(QStringLiteral("%1 cannot be moved into place").arg(file.path));
        finalPaths.append(finalPath);
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        // rename replaces an existing file at the final path. When one rename fails, the files
        // already moved are removed; the temporaries not yet moved stay for the caller's cleanup.
        if (::rename(QFile::encodeName(temporary[i]).constData(), QFile::encodeName(finalPaths[i]).constData()) != 0) {
            const int code = errno;
            // Half a model is no model: what was moved already goes again.
            removeFiles(finalPaths.first(i));
            throwFileSystemFailure(code, targetFolder, QStringLiteral("%1 cannot be moved into place").arg(files[i].path));
        }
    }
}

QCoro::Task<> ModelHubClient::fetchFile(const Download& request, const ModelHubFile& file, const QString& temporaryPath,
                                        std::function<void(qint64)> received)
{
    enum class Failure { none, oversized, write };
    struct Transfer {
        explicit Transfer(const QString& path) : output(path) {}
        PartialFile output;
        std::stop_source abort;
        qint64 written = 0;
        Failure failure = Failure::none;
        int errorCode = 0;
    };
    // The Transfer is shared with the chunk handler, which can run on another thread. The shared
    // pointer keeps it alive for as long as a copy of the handler exists.
    auto transfer = std::make_shared<Transfer>(temporaryPath);
    if (const int code = transfer->output.openError())
        throwFileSystemFailure(code, request.targetFolder, file.path);
    // LFS files are checked by the SHA-256 of their content. Others are checked by git's blob
    // SHA-1, which hashes "blob <size>" and a zero byte first, e.g. "blob 11\0" for an 11-byte
    // file.
    const bool largeFile = !file.sha256.isEmpty();
    auto hash = std::make_shared<QCryptographicHash>(largeFile ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    if (!largeFile)
        hash->addData(QByteArrayLiteral("blob ") + QByteArray::number(file.size) + '\0');

    HttpRequest get;
    // GET /<repository>/resolve/<revision>/<path>, each part encoded segment by segment.
    get.url = hubUrl(m_settings, QStringLiteral("/%1/resolve/%2/%3")
                                     .arg(encodedPath(request.repository), encodedPath(request.revision),
                                          encodedPath(file.path)));
    get.timeout = m_stall;
    // The user's stop and this file's own end (too many bytes, a failed write) abort the same request.
    const std::stop_callback forwardStop(request.stop, [transfer] { transfer->abort.request_stop(); });
    HttpHandlers handlers;
    handlers.stop = transfer->abort.get_token();
    handlers.bodyChunk = [transfer, hash, received, listedSize = file.size](const QByteArray& chunk) {
        // Once a failure is recorded, later chunks are dropped.
        if (transfer->failure != Failure::none || chunk.isEmpty())
            return;
        // Checked before writing: listed 100 bytes, 90 written and a 20-byte chunk gives 20 > 10,
        // so oversized, and nothing of that chunk is written.
        if (chunk.size() > listedSize - transfer->written) {
            transfer->failure = Failure::oversized;
            transfer->abort.request_stop();
            return;
        }
        if (const int code = transfer->output.write(chunk)) {
            transfer->failure = Failure::write;
            transfer->errorCode = code;
            transfer->abort.request_stop();
            return;
        }
        hash->addData(chunk);
        transfer->written += chunk.size();
        received(transfer->written);
    };
    std::exception_ptr transferError;
    HttpReply reply;
    try {
        auto sending = sendToService(m_http, ServiceHosts::Service::modelHub, std::move(get), std::move(handlers));
        reply = co_await sending;
    } catch (...) {
        transferError = std::current_exception();
    }
    // Aborting the request can make the send itself throw, so the cause recorded by the handler is
    // reported first.
    if (transfer->failure == Failure::oversized)
        throw ModelHubError::oversizedFile(file.path);
    if (transfer->failure == Failure::write)
        throwFileSystemFailure(transfer->errorCode, request.targetFolder, file.path);
    if (transferError)
        std::rethrow_exception(transferError);
    // Closing comes before the status and checksum checks, so a failed close still reports the
    // file system's reason.
    if (const int code = transfer->output.close())
        throwFileSystemFailure(code, request.targetFolder, file.path);
    if (!reply.isSuccess())
        throw ModelHubError::httpError(reply.status, file.path);
    // Fewer bytes than listed means the transfer ended early.
    if (transfer->written != file.size)
        throw ModelHubError::sizeMismatch(file.path);
    const QByteArray expected = largeFile ? file.sha256 : file.gitBlobSha1;
    // The hex digest is lower case, matching the lower-cased hash from the listing.
    if (hash->result().toHex() != expected)
        throw ModelHubError::checksumMismatch(file.path);
}

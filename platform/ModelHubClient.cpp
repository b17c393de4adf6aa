#include "platform/ModelHubClient.h"

#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <memory>

namespace {
const QStringList dataSuffixes = {QStringLiteral(".safetensors"), QStringLiteral(".json"), QStringLiteral(".txt")};

QString encodedPath(const QString& path)
{
    QStringList parts = path.split(u'/');
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(u'/');
}

QUrl hubUrl(const QString& path)
{
    return ServiceHosts::url(ServiceHosts::Service::modelHub, path);
}

QString temporaryPathFor(const QString& targetFolder, const QString& path)
{
    QString name = path;
    name.replace(u'/', u'_');
    return targetFolder + QStringLiteral("/.") + name + QStringLiteral(".partial");
}

void removeFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        QFile::remove(path);
}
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

ModelHubError ModelHubError::checksumMismatch(const QString& path)
{
    return {Kind::checksumMismatch, QStringLiteral("The download of %1 is damaged (its checksum does not match).").arg(path)};
}

ModelHubError ModelHubError::fileSystem(const QString& detail)
{
    return {Kind::fileSystem, QStringLiteral("The model could not be saved: %1").arg(detail)};
}

ModelHubClient::ModelHubClient(HttpClient& http, std::chrono::milliseconds stall) : m_http(http), m_stall(stall) {}

bool ModelHubClient::isAcceptableFile(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.startsWith(u'.'))
            return false;
    }
    return std::any_of(dataSuffixes.cbegin(), dataSuffixes.cend(),
                       [&path](const QString& suffix) { return path.endsWith(suffix, Qt::CaseInsensitive); });
}

QCoro::Task<QList<ModelHubFile>> ModelHubClient::listFiles(QString repository, QString revision)
{
    HttpRequest request;
    request.url = hubUrl(QStringLiteral("/api/models/%1/tree/%2").arg(encodedPath(repository), encodedPath(revision)));
    request.url.setQuery(QStringLiteral("recursive=true"));
    request.timeout = m_stall;
    auto sending = m_http.send(std::move(request));
    const HttpReply reply = co_await sending;
    if (reply.status == 404 || reply.status == 401)
        throw ModelHubError::repositoryNotFound(repository);
    if (!reply.isSuccess())
        throw ModelHubError::httpError(reply.status, repository);

    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isArray())
        throw ModelHubError::invalidListing(QStringLiteral("not a JSON list"));
    QList<ModelHubFile> files;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("type")).toString() != QLatin1String("file"))
            continue;
        ModelHubFile file;
        file.path = entry.value(QStringLiteral("path")).toString();
        const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
        if (!lfs.isEmpty()) {
            file.size = lfs.value(QStringLiteral("size")).toInteger(-1);
            file.sha256 = lfs.value(QStringLiteral("oid")).toString().toLatin1().toLower();
        } else {
            file.size = entry.value(QStringLiteral("size")).toInteger(-1);
            file.gitBlobSha1 = entry.value(QStringLiteral("oid")).toString().toLatin1().toLower();
        }
        if (file.path.isEmpty() || file.size < 0 || (file.sha256.isEmpty() && file.gitBlobSha1.isEmpty()))
            throw ModelHubError::invalidListing(QStringLiteral("an entry lacks its path, size or hash"));
        files.append(file);
    }
    co_return files;
}

QCoro::Task<QString> ModelHubClient::download(Download request)
{
    auto listing = listFiles(request.repository, request.revision);
    const QList<ModelHubFile> listed = co_await listing;

    QList<ModelHubFile> wanted;
    for (const QStringList* names : {&request.requiredFiles, &request.optionalFiles}) {
        for (const QString& name : *names) {
            const auto found = std::find_if(listed.cbegin(), listed.cend(),
                                            [&name](const ModelHubFile& file) { return file.path == name; });
            if (found == listed.cend()) {
                if (names == &request.requiredFiles)
                    throw ModelHubError::missingFile(name);
                continue;
            }
            if (!isAcceptableFile(found->path))
                throw ModelHubError::refusedFile(found->path);
            wanted.append(*found);
        }
    }

    if (!QDir().mkpath(request.targetFolder))
        throw ModelHubError::fileSystem(QStringLiteral("the folder %1 cannot be made").arg(request.targetFolder));
    qint64 totalBytes = 0;
    for (const ModelHubFile& file : wanted)
        totalBytes += file.size;

    QStringList temporaryPaths;
    for (const ModelHubFile& file : wanted)
        temporaryPaths.append(temporaryPathFor(request.targetFolder, file.path));
    const auto cleanUp = [&] {
        removeFiles(temporaryPaths);
        // An emptied new folder goes too; a folder holding an earlier model stays.
        QDir().rmdir(request.targetFolder);
    };

    try {
        auto doneBytes = std::make_shared<qint64>(0);
        if (request.progress)
            request.progress(0);
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const qint64 before = *doneBytes;
            std::function<void(qint64)> received = [&request, doneBytes, before, totalBytes](qint64 fileBytes) {
                *doneBytes = before + fileBytes;
                if (request.progress && totalBytes > 0)
                    request.progress(std::min(1.0, static_cast<double>(*doneBytes) / static_cast<double>(totalBytes)));
            };
            auto fetching = fetchFile(request, wanted[i], temporaryPaths[i], std::move(received));
            co_await fetching;
        }
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const QString finalPath = request.targetFolder + u'/' + wanted[i].path;
            QDir().mkpath(QFileInfo(finalPath).absolutePath());
            QFile::remove(finalPath);
            if (!QFile::rename(temporaryPaths[i], finalPath))
                throw ModelHubError::fileSystem(QStringLiteral("%1 cannot be moved into place").arg(wanted[i].path));
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    if (request.progress)
        request.progress(1.0);
    co_return request.targetFolder;
}

QCoro::Task<> ModelHubClient::fetchFile(const Download& request, const ModelHubFile& file, const QString& temporaryPath,
                                        std::function<void(qint64)> received)
{
    auto output = std::make_shared<QFile>(temporaryPath);
    if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ModelHubError::fileSystem(output->errorString());
    const bool largeFile = !file.sha256.isEmpty();
    auto hash = std::make_shared<QCryptographicHash>(largeFile ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    if (!largeFile)
        hash->addData(QByteArrayLiteral("blob ") + QByteArray::number(file.size) + '\0');
    auto written = std::make_shared<qint64>(0);
    auto writeFailed = std::make_shared<bool>(false);

    HttpRequest get;
    get.url = hubUrl(QStringLiteral("/%1/resolve/%2/%3")
                         .arg(encodedPath(request.repository), encodedPath(request.revision), encodedPath(file.path)));
    get.timeout = m_stall;
    HttpHandlers handlers;
    handlers.stop = request.stop;
    handlers.bodyChunk = [output, hash, written, writeFailed, received](const QByteArray& chunk) {
        if (*writeFailed || chunk.isEmpty())
            return;
        if (output->write(chunk) != chunk.size()) {
            *writeFailed = true;
            return;
        }
        hash->addData(chunk);
        *written += chunk.size();
        received(*written);
    };
    auto sending = m_http.send(std::move(get), std::move(handlers));
    const HttpReply reply = co_await sending;
    output->close();
    if (!reply.isSuccess())
        throw ModelHubError::httpError(reply.status, file.path);
    if (*writeFailed)
        throw ModelHubError::fileSystem(output->errorString());
    if (*written != file.size)
        throw ModelHubError::sizeMismatch(file.path);
    const QByteArray expected = largeFile ? file.sha256 : file.gitBlobSha1;
    if (hash->result().toHex() != expected)
        throw ModelHubError::checksumMismatch(file.path);
}

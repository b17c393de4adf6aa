/*
 * Makes a FakeApiServer look like a model hub repository. listing builds the JSON tree with each
 * file hashed as the hub reports it, and crowdedListing puts filler entries in front of it. serve
 * and serveWithWeights script that listing under /api/models/<repo>/tree/main and each file under
 * /<repo>/resolve/main/. Large weights come from repeatedFile, and repeatedFileEntry hashes the
 * same repeated block so that the listing matches the bytes streamed.
 */
#include "support/FakeModelHub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray FakeModelHub::listing(const Files& files)
{
    QJsonArray entries;
    for (const auto& [path, content] : files) {
        QJsonObject entry{{"type", "file"}, {"path", QString::fromUtf8(path)}, {"size", content.size()}};
        // Only .safetensors files get an lfs object carrying the SHA-256 of the content; their
        // outer oid is fixed.
        if (path.endsWith(".safetensors")) {
            entry.insert("oid", "1234");
            entry.insert("lfs", QJsonObject{{"oid", QString::fromLatin1(QCryptographicHash::hash(
                                                       content, QCryptographicHash::Sha256).toHex())},
                                            {"size", content.size()}});
        } else {
            // Git's blob hash: SHA-1 over "blob", the decimal size, a NUL byte, then the content,
            // as in "blob 5", NUL, "hello".
            const QByteArray blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
            entry.insert("oid", QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
        }
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// Filler comes first, so the wanted files sit at the end of a long listing; its paths spread over
// 100 folders, and each oid is i in hex, zero-padded to 40 digits.
QByteArray FakeModelHub::crowdedListing(const Files& files, int fillerCount)
{
    QJsonArray entries;
    for (int i = 0; i < fillerCount; ++i)
        entries.append(QJsonObject{{"type", "file"},
                                    {"path", QStringLiteral("onnx/part-%1/weights-%2.json").arg(i % 100).arg(i)},
                                    {"size", 1000 + i},
                                    {"oid", QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'))}});
    // Parses listing's output again so its entries can be appended after the filler.
    for (const QJsonValue& entry : QJsonDocument::fromJson(listing(files)).array())
        entries.append(entry);
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

FakeApiServer::Reply FakeModelHub::repeatedFile(const QByteArray& block, std::size_t size, std::size_t bytesPerSecond)
{
    FakeApiServer::Reply reply = FakeApiServer::Reply::bytes(block);
    reply.delivery = FakeApiServer::Delivery::repeated;
    reply.cutAfter = size;
    reply.bytesPerSecond = bytesPerSecond;
    return reply;
}

QJsonObject FakeModelHub::repeatedFileEntry(const QByteArray& path, const QByteArray& block, std::size_t size)
{
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // Hashes exactly what repeated delivery sends, whole blocks and then the remainder: size 25
    // with a 10-byte block hashes 10, 10 and 5 bytes.
    for (std::size_t sent = 0; sent < size; sent += std::size_t(block.size()))
        sha256.addData(QByteArrayView(block).first(qsizetype(std::min(std::size_t(block.size()), size - sent))));
    const auto length = qint64(size);
    return QJsonObject{{"type", "file"}, {"path", QString::fromUtf8(path)}, {"size", length}, {"oid", "1234"},
                       {"lfs", QJsonObject{{"oid", QString::fromLatin1(sha256.result().toHex())}, {"size", length}}}};
}

void FakeModelHub::serve(FakeApiServer& server, const QByteArray& repository, const Files& files)
{
    server.script("GET", "/api/models/" + repository + "/tree/main", FakeApiServer::Reply::json(200, listing(files)));
    for (const auto& [path, content] : files)
        server.script("GET", "/" + repository + "/resolve/main/" + path, FakeApiServer::Reply::bytes(content));
}

void FakeModelHub::serveWithWeights(FakeApiServer& server, const QByteArray& repository, const Files& files,
                                    const QByteArray& piece, std::size_t weightsSize, std::size_t bytesPerSecond)
{
    // Starts from the plain listing and adds the weights entry after the given files.
    QJsonArray entries = QJsonDocument::fromJson(listing(files)).array();
    entries.append(repeatedFileEntry("model.safetensors", piece, weightsSize));
    server.script("GET", "/api/models/" + repository + "/tree/main",
                  FakeApiServer::Reply::json(200, QJsonDocument(entries).toJson(QJsonDocument::Compact)));
    for (const auto& [path, content] : files)
        server.script("GET", "/" + repository + "/resolve/main/" + path, FakeApiServer::Reply::bytes(content));
    // Streams the weights at the given rate, or at once when bytesPerSecond is 0.
    server.script("GET", "/" + repository + "/resolve/main/model.safetensors",
                  repeatedFile(piece, weightsSize, bytesPerSecond));
}

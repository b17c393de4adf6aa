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
        if (path.endsWith(".safetensors")) {
            entry.insert("oid", "1234");
            entry.insert("lfs", QJsonObject{{"oid", QString::fromLatin1(QCryptographicHash::hash(
                                                       content, QCryptographicHash::Sha256).toHex())},
                                            {"size", content.size()}});
        } else {
            const QByteArray blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
            entry.insert("oid", QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
        }
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

void FakeModelHub::serve(FakeApiServer& server, const QByteArray& repository, const Files& files)
{
    server.script("GET", "/api/models/" + repository + "/tree/main", FakeApiServer::Reply::json(200, listing(files)));
    for (const auto& [path, content] : files)
        server.script("GET", "/" + repository + "/resolve/main/" + path, FakeApiServer::Reply::bytes(content));
}

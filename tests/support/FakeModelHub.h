#pragma once

#include "support/FakeApiServer.h"

#include <QByteArray>
#include <QJsonObject>

#include <utility>
#include <vector>

// A model repository on the fake server, laid out as the model hub serves one:
// the tree listing (safetensors as large files with their SHA-256, the rest
// with their git blob hash) and each file under "resolve/main".
namespace FakeModelHub {
using Files = std::vector<std::pair<QByteArray, QByteArray>>;  // path, content

QByteArray listing(const Files& files);
// The listing of `files` after `fillerCount` other small files nobody asks for,
// as a large repository lists them.
QByteArray crowdedListing(const Files& files, int fillerCount);
// A file of `size` bytes, `block` over and over, sent without a length and made
// as it is sent, so a large model costs the server no memory; with
// `bytesPerSecond`, paced to that rate one block at a time.
FakeApiServer::Reply repeatedFile(const QByteArray& block, std::size_t size, std::size_t bytesPerSecond = 0);
// The listing entry of such a file, as a large (LFS) file with its SHA-256.
QJsonObject repeatedFileEntry(const QByteArray& path, const QByteArray& block, std::size_t size);
// Scripts the listing and every file of `repository` ("owner/name").
void serve(FakeApiServer& server, const QByteArray& repository, const Files& files);
// Scripts `repository` with `files` and a "model.safetensors" of `weightsSize`
// bytes, `piece` over and over as `repeatedFile` sends it.
void serveWithWeights(FakeApiServer& server, const QByteArray& repository, const Files& files, const QByteArray& piece,
                      std::size_t weightsSize, std::size_t bytesPerSecond = 0);
}

#pragma once

#include "support/FakeApiServer.h"

#include <QByteArray>

#include <utility>
#include <vector>

// A model repository on the fake server, laid out as the model hub serves one:
// the tree listing (safetensors as large files with their SHA-256, the rest
// with their git blob hash) and each file under "resolve/main".
namespace FakeModelHub {
using Files = std::vector<std::pair<QByteArray, QByteArray>>;  // path, content

QByteArray listing(const Files& files);
// Scripts the listing and every file of `repository` ("owner/name").
void serve(FakeApiServer& server, const QByteArray& repository, const Files& files);
}

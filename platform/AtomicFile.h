#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Writing a file so that it holds either its old or its new contents, never a
// torn or empty one: the bytes go to a temporary file beside it, every write is
// checked, and only a complete file, synced to disk, replaces the old one.
// Missing parent folders are made first. Any thread; blocks while it writes.
namespace AtomicFile {
// The reason of the failure (the system's own text), or nothing when written.
std::optional<QString> write(const QString& path, QByteArrayView contents);
}

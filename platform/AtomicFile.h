#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// Writing a file so that it holds either its old or its new contents, never a
// torn or empty one: the bytes go to a temporary file beside it, every write is
// checked, and only a complete file, synced to disk, replaces the old one.
// Missing parent folders are made first. Any thread; blocks while it writes.
namespace AtomicFile {
// The reason of the failure (the system's own text), or nothing when written.
std::optional<QString> write(const QString& path, QByteArrayView contents);

// Removes the temporary files that writes of `path` left behind when the
// process died before their rename: regular files named `path` plus "." and six
// letters or digits, last changed before `writtenBefore` (so a write under way
// now keeps its file). Nothing else is touched; failures are ignored.
void removeLeftovers(const QString& path, const QDateTime& writtenBefore);
}

#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// Writing a file so that it holds either its old or its new contents, never a
// torn or empty one: the bytes go to a temporary file beside it, every write is
// checked, and only a complete file, synced to disk, replaces the old one.
// What it writes is the user's private data (settings, meetings): missing
// parent folders are made readable by the user alone (0700), a new file too
// (0600), and a replaced file keeps the mode it had. Any thread; blocks while
// it writes.
namespace AtomicFile {
struct Failure {
    int code = 0;    // the errno value, to tell a full disk from other failures
    QString reason;  // the system's own text
};

// Why the file could not be written, or nothing when it was.
std::optional<Failure> write(const QString& path, QByteArrayView contents);

// Removes the temporary files that writes of `path` left behind when the
// process died before their rename: regular files in its folder named ".",
// its file name, ".saving-" and six letters or digits, last changed before
// `writtenBefore` (so a write under way now keeps its file). Nothing else is
// touched; failures are ignored.
void removeLeftovers(const QString& path, const QDateTime& writtenBefore);
}

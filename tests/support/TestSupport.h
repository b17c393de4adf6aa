#pragma once

#include <QString>

#include <functional>

// The private folders this test process was given (see TestMain.cpp).
namespace TestSupport {
QString temporaryRoot();
// Writes `contents` to `path`, making parent folders.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);
// The permission bits of a file or folder (0644, 0700 …); -1 when it is not there.
int fileMode(const QString& path);
// Runs the event loop for that long, so a capture or a timer can go on meanwhile.
void pump(int milliseconds);
// What `action` prints to standard output, by pointing file descriptor 1 at a
// temporary file while it runs.
QByteArray capturedStandardOutput(const std::function<void()>& action);
}

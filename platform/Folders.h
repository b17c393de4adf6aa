#pragma once

#include <QString>

#include <system_error>

// The per-user folders the program keeps its files in, on the XDG layout.
// What Mirvel keeps in its own folders (recordings of meetings, their
// transcripts, its settings) is private: the folders it makes are readable by
// the user alone (0700), as the XDG rules ask of folders a program creates.
namespace Folders {
// Long-lived program data (the meeting library, downloaded models): XDG data home.
QString applicationSupport();
// Data that can be rebuilt: XDG cache home.
QString caches();
// The user's documents folder (default place for exports).
QString documents();
// Settings files: XDG config home.
QString configuration();

// Makes `path` and every missing folder above it, each readable by the user
// alone (0700). Folders that exist keep their modes. Any thread.
std::error_code makePrivatePath(const QString& path);

// Makes the XDG data, config and cache homes when they are missing and
// Mirvel's own folders in them ("Mirvel" in the data home, "mirvel" in the
// config home), all 0700; Mirvel's own folders that already exist are made
// 0700 as well, since earlier versions made them readable by everyone. Other
// folders and every file keep their modes. Called once at start; failures are
// left to the writes that follow.
void preparePrivateFolders();
}

#pragma once

#include <QString>

#include <system_error>

// The user's standard folders, on the XDG layout. The program's entry point
// reads them once (`ofThisSession`) and hands them to whatever keeps files:
// nothing below it asks the environment, so folders a test hands in are the
// only ones it touches. What Mirvel keeps in its own folders (recordings of
// meetings, their transcripts, its settings) is private: the folders it makes
// are readable by the user alone (0700), as the XDG rules ask of folders a
// program creates.
struct UserFolders {
    QString home;
    // Long-lived program data (the meeting library, downloaded models): XDG data home.
    QString data;
    // Data that can be rebuilt: XDG cache home.
    QString cache;
    // Settings files: XDG config home.
    QString configuration;
    // The user's documents folder.
    QString documents;

    static UserFolders ofThisSession();
};

namespace Folders {
// The user's documents folder, where the file dialogs open.
QString documents();

// Makes `path` and every missing folder above it, each readable by the user
// alone (0700). Folders that exist keep their modes. Any thread.
std::error_code makePrivatePath(const QString& path);

// Makes the XDG data, config and cache homes when they are missing and
// Mirvel's own folders in them ("Mirvel" in the data home, "mirvel" in the
// config home), all 0700; Mirvel's own folders that already exist are made
// 0700 as well, since earlier versions made them readable by everyone. Other
// folders and every file keep their modes. Called once at start; failures are
// left to the writes that follow.
void preparePrivateFolders(const UserFolders& folders);
}

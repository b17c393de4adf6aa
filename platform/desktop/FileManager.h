#pragma once

#include <QString>

// Shows `filePath` selected in the desktop's file manager, through the
// freedesktop FileManager1 D-Bus interface. When no file manager answers,
// `fallbackFolder` is opened with the desktop's default handler instead. Paths
// travel as file URLs, never through a shell. Main thread; returns at once,
// reports nothing.
void showFileInFileManager(const QString& filePath, const QString& fallbackFolder);

// Opens the folder with the desktop's default handler. Main thread.
void openFolder(const QString& folderPath);

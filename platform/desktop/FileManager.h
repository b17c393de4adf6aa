#pragma once

#include <QString>

#include <functional>

// Shows `filePath` selected in the desktop's file manager, through the
// freedesktop FileManager1 D-Bus interface. When no file manager answers,
// `fallbackFolder` is opened with the desktop's default handler instead, and
// when the desktop has no handler for folders either, `onUnavailable` is
// called (later, on the main thread). Paths travel as file URLs, never through
// a shell. Main thread; returns at once.
void showFileInFileManager(const QString& filePath, const QString& fallbackFolder, std::function<void()> onUnavailable);

// Opens the folder with the desktop's default handler; false when the desktop
// has none to launch. Main thread.
bool openFolder(const QString& folderPath);

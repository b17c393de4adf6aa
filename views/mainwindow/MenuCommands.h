#pragma once

#include <functional>

class ImportManager;
class QMainWindow;
class RecordingStore;
class UpdaterManager;

// The application's own menu commands on the main window: File ▸ "Import Audio
// or Video…" (Ctrl+I), "Settings…" (Ctrl+,) and Quit; Help ▸ "About Mirvel" and
// "Check for Updates…". Each item is enabled from the published state it depends on.
void installMenuCommands(QMainWindow& window, ImportManager& importer, RecordingStore& store, UpdaterManager& updater,
                         const std::function<void()>& showSettings);

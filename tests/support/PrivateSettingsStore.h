#pragma once

#include "platform/SettingsStore.h"

#include <QTemporaryDir>

// The folder of a PrivateSettingsStore, made before the store reads from it.
struct PrivateSettingsFolder {
    QTemporaryDir folder;
};

// A settings store of a test's own, over a file in a temporary folder that goes
// away with it: it starts from the defaults and shares its file with no other
// store, so no test ever reads or writes the program's settings file.
class PrivateSettingsStore : private PrivateSettingsFolder, public SettingsStore {
public:
    PrivateSettingsStore() : SettingsStore(folder.filePath(QStringLiteral("settings.json"))) {}
};

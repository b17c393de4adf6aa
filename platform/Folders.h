#pragma once

#include <QString>

// The per-user folders the program keeps its files in, on the XDG layout.
namespace Folders {
// Long-lived program data (the meeting library, downloaded models): XDG data home.
QString applicationSupport();
// Data that can be rebuilt: XDG cache home.
QString caches();
// The user's documents folder (default place for exports).
QString documents();
// Settings files: XDG config home.
QString configuration();
}

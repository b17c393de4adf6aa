#pragma once

#include <QUuid>

// A version-4 UUID from a per-thread generator seeded by the system's random
// source. Cheap enough to give every transcript segment of a large library a
// fresh id on each read.
QUuid randomUuid();

// Canonical text form used for folder names and JSON: 36 characters, upper-case hex.
QString uuidText(const QUuid& id);

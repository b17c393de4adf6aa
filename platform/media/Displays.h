#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// One monitor of the X display. `id` stays the same for a monitor of the same
// name across sessions, so a stored display choice keeps pointing at it.
struct DisplayInfo {
    quint32 id = 0;
    QString name;
    QRect geometry;  // in root-window pixels
    bool isPrimary = false;
    bool operator==(const DisplayInfo&) const = default;
};

namespace Displays {
// The monitors of the X display named by DISPLAY, in RandR's order; a server
// without monitor information gives its whole screen as one display. Throws
// MediaError (kind screenAccess) when the display cannot be opened.
QList<DisplayInfo> list();
// The monitor that holds the pointer; nothing when the display cannot be
// opened or the pointer is on no monitor.
std::optional<quint32> underPointer();
// The primary monitor, else the first one, of `displays`.
std::optional<quint32> mainDisplayId(const QList<DisplayInfo>& displays);
// The stable id of a monitor name (32-bit FNV-1a of its UTF-8 bytes).
quint32 displayId(const QString& monitorName);
}

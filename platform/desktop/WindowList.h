#pragma once

#include <QList>
#include <QString>

#include <optional>

// One top-level window as the window manager lists it.
struct DesktopWindow {
    QString title;       // _NET_WM_NAME, else WM_NAME; empty when it has neither
    int pid = 0;         // _NET_WM_PID; 0 when not set
    QString classInstance;  // WM_CLASS, first part
    QString className;      // WM_CLASS, second part
};

// The windows the user can see, front to back, through the EWMH properties the
// window manager keeps on the X root window. Under Wayland there is no such list.
// Each call opens its own connection to the display named by DISPLAY, so it may
// run on any thread; it blocks only on the local X server.
namespace WindowList {
// Windows of _NET_CLIENT_LIST_STACKING, frontmost first, leaving out minimized
// ones and those on another workspace. Nothing when there is no X session, no
// display or no window manager list. A window that closes meanwhile is listed
// without title or class.
std::optional<QList<DesktopWindow>> visibleFrontToBack();
}

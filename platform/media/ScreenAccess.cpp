#include "platform/media/ScreenAccess.h"

#include <QString>

#include <X11/Xlib.h>

bool ScreenAccess::preflight()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) == 0)
        return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

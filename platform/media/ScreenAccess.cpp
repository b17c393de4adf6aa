/*
 * Picks the screen-capture route from the session's environment variables and checks, blocking,
 * that the picked route can be used.
 */
#include "platform/media/ScreenAccess.h"

#include "platform/media/ScreenCastSession.h"

#include <QString>

#include <X11/Xlib.h>

namespace {
bool x11DisplayAnswers()
{
    // Opening and then closing a connection proves the X server answers; without DISPLAY there is
    // nothing to connect to.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}
}

ScreenAccess::Route ScreenAccess::route()
{
    // Either variable marks a Wayland session; the session type is compared without regard to
    // case.
    const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) == 0;
    return wayland ? Route::portal : Route::x11;
}

bool ScreenAccess::preflight()
{
    return route() == Route::portal ? ScreenCastSession::portalOffersScreenCast() : x11DisplayAnswers();
}

#pragma once

#include "platform/desktop/AppLaunches.h"
#include "platform/desktop/WindowList.h"

#include <QString>

// Linux names meeting apps and browsers by executable, window class or desktop
// app id; detection, its settings and its display names work with one app id per
// program ("us.zoom.xos", "org.mozilla.firefox"), so stored settings keep their
// meaning. This maps the first onto the second. Pure functions, any thread.
namespace MeetingIdentities {
// The app id of one Linux identity (exact, case-sensitive); empty when unknown.
QString bundleID(const QString& linuxIdentity);
// The app id of a running program: by its desktop app id, else by its executable name.
QString bundleID(const ProcessIdentity& process);
// The app id of a window's owner: by its process when that is known, else by its
// window class (class name, then instance).
QString bundleID(const DesktopWindow& window);
}

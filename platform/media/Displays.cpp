/*
 * Queries the X server named by DISPLAY for its monitors through RandR and maps each to a
 * DisplayInfo whose id is a hash of the monitor's name. Every public function opens its own
 * short-lived connection via connect(), and DisplayCloser closes it when the handle goes out of
 * scope. list() and underPointer() share monitorsOf, so both see the same monitors, including the
 * whole-screen fallback.
 */
#include "platform/media/Displays.h"

#include "platform/media/MediaError.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace {
struct DisplayCloser { void operator()(Display* d) const { XCloseDisplay(d); } };
using XConnection = std::unique_ptr<Display, DisplayCloser>;

XConnection connect()
{
    return XConnection(XOpenDisplay(nullptr));
}

QList<DisplayInfo> monitorsOf(Display* display)
{
    const Window root = DefaultRootWindow(display);
    QList<DisplayInfo> displays;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        // True asks for active monitors only; the returned array is freed once, after the loop.
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            char* atomName = XGetAtomName(display, m.name);
            const QString name = atomName ? QString::fromUtf8(atomName) : QString();
            if (atomName)
                XFree(atomName);
            displays.append({Displays::displayId(name), name, QRect(m.x, m.y, m.width, m.height), m.primary != 0});
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    // Also reached when RandR reports no monitors; the single entry is marked primary so
    // mainDisplayId picks it.
    if (displays.isEmpty()) {
        const int screen = DefaultScreen(display);
        const QString name = QStringLiteral("screen");
        displays.append({Displays::displayId(name), name,
                         QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)), true});
    }
    return displays;
}
}

quint32 Displays::displayId(const QString& monitorName)
{
    quint32 hash = 2166136261u;
    // FNV-1a: each byte is XORed in before the multiply, and both steps wrap modulo 2^32 as
    // unsigned arithmetic.
    for (const char byte : monitorName.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

QList<DisplayInfo> Displays::list()
{
    const XConnection display = connect();
    if (!display)
        throw MediaError(QStringLiteral("Cannot open the X display \"%1\"").arg(qEnvironmentVariable("DISPLAY")),
                         MediaError::Kind::screenAccess);
    return monitorsOf(display.get());
}

std::optional<quint32> Displays::underPointer()
{
    const XConnection display = connect();
    if (!display)
        return std::nullopt;
    Window rootReturn = 0;
    Window childReturn = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on a screen other than this root's.
    if (!XQueryPointer(display.get(), DefaultRootWindow(display.get()), &rootReturn, &childReturn, &x, &y,
                       &windowX, &windowY, &mask))
        return std::nullopt;
    // Pointer coordinates are relative to the root, as the geometries are; where monitors overlap,
    // the first listed one wins.
    for (const DisplayInfo& info : monitorsOf(display.get())) {
        if (info.geometry.contains(x, y))
            return info.id;
    }
    return std::nullopt;
}

std::optional<quint32> Displays::mainDisplayId(const QList<DisplayInfo>& displays)
{
    for (const DisplayInfo& info : displays) {
        if (info.isPrimary)
            return info.id;
    }
    if (displays.isEmpty())
        return std::nullopt;
    return displays.first().id;
}

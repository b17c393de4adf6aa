/*
 * Lists the top-level windows an EWMH window manager keeps on the X root window. Each call opens a
 * private xcb connection and interns the atoms it needs. It then reads the root's stacking list
 * and current desktop, and describes each window from the top down, skipping hidden windows and
 * those on another desktop. The connection and every property reply are owned by unique_ptrs, so
 * early returns release them.
 */
#include "platform/desktop/WindowList.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct ReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, ReplyFree>;

// The _NET_WM_DESKTOP value that EWMH uses for a window shown on all desktops.
constexpr quint32 allDesktops = 0xFFFFFFFF;

// Only the exact value "wayland" counts; an unset variable does not.
bool isWaylandSession()
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland";
}

struct Atoms {
    xcb_atom_t stacking, name, utf8, pid, desktop, currentDesktop, state, hidden;
};

// Sends every intern request before reading any reply, so the round trips overlap. A failed intern
// yields XCB_ATOM_NONE. The order of `names` must match both the field order of Atoms and the
// return statement below.
Atoms internAtoms(xcb_connection_t* connection)
{
    const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID",
                           "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
    constexpr size_t count = sizeof(names) / sizeof(names[0]);
    xcb_intern_atom_cookie_t cookies[count];
    for (size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[count];
    for (size_t i = 0; i < count; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7]};
}

PropertyReply property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    // The length is counted in 32-bit units, so 1 << 16 reads at most 262144 bytes of the value;
    // anything longer is cut.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, name, type, 0, 1 << 16);
    xcb_generic_error_t* error = nullptr;
    PropertyReply reply(xcb_get_property_reply(connection, cookie, &error));
    // A failed request, for example on a window that has just closed, gives a null reply; the
    // error is only freed.
    std::free(error);
    // Type NONE means the window does not have the property, so the result is treated as missing.
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset();
    return reply;
}

QByteArray bytes(const PropertyReply& reply)
{
    // Only 8-bit properties are text; any other format reads as empty.
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<quint32> cardinals(const PropertyReply& reply)
{
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes. For example, 12 bytes of a 32-bit property give 3 values.
    return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<quint32> cardinal(const PropertyReply& reply)
{
    const std::vector<quint32> values = cardinals(reply);
    return values.empty() ? std::nullopt : std::optional<quint32>(values.front());
}

// Returns nothing for a window whose _NET_WM_STATE includes hidden. Also returns nothing for a
// window whose desktop differs from the current one, unless it is on all desktops. If either
// desktop is unknown, the window is kept.
std::optional<DesktopWindow> describe(xcb_connection_t* connection, const Atoms& atoms, xcb_window_t window,
                                      std::optional<quint32> currentDesktop)
{
    const PropertyReply wmClass = property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const PropertyReply state = property(connection, window, atoms.state, XCB_ATOM_ATOM);
    for (quint32 atom : cardinals(state)) {
        if (atom == atoms.hidden)
            return std::nullopt;
    }
    const std::optional<quint32> desktop = cardinal(property(connection, window, atoms.desktop, XCB_ATOM_CARDINAL));
    if (desktop && currentDesktop && *desktop != allDesktops && *desktop != *currentDesktop)
        return std::nullopt;

    DesktopWindow described;
    // WM_CLASS holds two NUL-terminated strings, so "xterm\0XTerm\0" splits into "xterm", "XTerm"
    // and a trailing empty part. value() gives empty text for a part that is missing.
    const QList<QByteArray> classParts = bytes(wmClass).split('\0');
    described.classInstance = QString::fromLocal8Bit(classParts.value(0));
    described.className = QString::fromLocal8Bit(classParts.value(1));
    const QByteArray title = bytes(property(connection, window, atoms.name, atoms.utf8));
    // Uses the UTF-8 _NET_WM_NAME when it is present. Otherwise it reads WM_NAME of any type as
    // Latin-1.
    described.title = !title.isEmpty()
        ? QString::fromUtf8(title)
        : QString::fromLatin1(bytes(property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY)));
    // A missing _NET_WM_PID gives 0.
    described.pid = static_cast<int>(cardinal(property(connection, window, atoms.pid, XCB_ATOM_CARDINAL)).value_or(0));
    return described;
}
}

std::optional<QList<DesktopWindow>> WindowList::visibleFrontToBack()
{
    // No X display can be reached under Wayland or without DISPLAY, so no list is returned.
    if (isWaylandSession() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    int screenNumber = 0;
    // A null display name uses DISPLAY, and xcb writes the preferred screen number.
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to that screen. If the setup lists fewer screens, no list is returned.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    const Atoms atoms = internAtoms(connection.get());

    const PropertyReply stacking = property(connection.get(), root, atoms.stacking, XCB_ATOM_WINDOW);
    // Without a 32-bit stacking list there is no EWMH window manager to ask.
    if (!stacking || stacking->format != 32)
        return std::nullopt;
    const std::optional<quint32> currentDesktop =
        cardinal(property(connection.get(), root, atoms.currentDesktop, XCB_ATOM_CARDINAL));
    const std::vector<quint32> bottomToTop = cardinals(stacking);

    QList<DesktopWindow> windows;
    // The stacking list runs bottom to top, so it is walked in reverse to put the frontmost window
    // first.
    for (auto window = bottomToTop.rbegin(); window != bottomToTop.rend(); ++window) {
        if (std::optional<DesktopWindow> described = describe(connection.get(), atoms, *window, currentDesktop))
            windows.append(std::move(*described));
    }
    return windows;
}

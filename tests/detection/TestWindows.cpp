/*
 * Fakes, on the X server named by DISPLAY, the windows and root-window properties that a window
 * manager would keep, so tests can read them. The constructor connects and finds the screen. show
 * first calls clear, then creates and maps each given window with its title, class, pid, hidden
 * state and desktop, and publishes the stacking list on the root. clear destroys the windows and
 * deletes that list. Both end with a round trip to the server, so every request is applied before
 * the caller looks. The window ids stay in Handles between calls.
 */
#include "TestWindows.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {
// Interns the name, creating the atom if the server lacks it. A failed request gives
// XCB_ATOM_NONE. The reply is malloc'd by xcb, and std::free accepts the null reply too.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// count is in units of format: bytes when format is 8, 32-bit items when it is 32. Any earlier
// value of the property is replaced.
void setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint8_t format,
                 uint32_t count, const void* data)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, name, type, format, count, data);
}
}

struct TestWindows::Handles {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::vector<xcb_window_t> windows;
};

TestWindows::TestWindows() : m_handles(std::make_unique<Handles>())
{
    int screenNumber = 0;
    // A null display name means DISPLAY. screenNumber receives the screen that the display name
    // selects.
    m_handles->connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error flag is tested
    // rather than a null pointer.
    if (xcb_connection_has_error(m_handles->connection))
        throw std::runtime_error("no X display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_handles->connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_handles->screen = screens.data;
}

TestWindows::~TestWindows()
{
    clear();
    xcb_disconnect(m_handles->connection);
}

void TestWindows::show(const QList<TestWindow>& frontToBack)
{
    clear();
    xcb_connection_t* connection = m_handles->connection;
    const xcb_window_t root = m_handles->screen->root;
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t hidden = atom(connection, "_NET_WM_STATE_HIDDEN");
    // Desktop 0 is published on the root as the current one.
    const uint32_t currentDesktop = 0;
    setProperty(connection, root, atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &currentDesktop);

    for (const TestWindow& spec : frontToBack) {
        const xcb_window_t window = xcb_generate_id(connection);
        // Each window is 200 by 100 at the origin, with no border and no extra attributes.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_handles->screen->root_visual, 0, nullptr);
        const QByteArray title = spec.title.toUtf8();
        setProperty(connection, window, atom(connection, "_NET_WM_NAME"), utf8, 8, uint32_t(title.size()),
                    title.constData());
        // WM_CLASS holds the instance and then the class, each ended by a NUL. For example, "term"
        // and "Term" give "term\0Term\0", which is 10 bytes.
        const QByteArray wmClass = spec.classInstance.toLatin1() + '\0' + spec.className.toLatin1() + '\0';
        setProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()),
                    wmClass.constData());
        if (spec.pid > 0) {
            const uint32_t pid = uint32_t(spec.pid);
            setProperty(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (spec.hidden)
            setProperty(connection, window, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
        if (spec.desktop >= 0) {
            const uint32_t desktop = uint32_t(spec.desktop);
            setProperty(connection, window, atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &desktop);
        }
        xcb_map_window(connection, window);
        m_handles->windows.push_back(window);
    }
    // The root list runs bottom to top, so the given front-to-back order is reversed: A, B, C
    // becomes C, B, A.
    const std::vector<xcb_window_t> bottomToTop(m_handles->windows.rbegin(), m_handles->windows.rend());
    setProperty(connection, root, atom(connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                uint32_t(bottomToTop.size()), bottomToTop.data());
    // Waiting for a GetInputFocus reply flushes the requests and ensures the server has handled
    // every earlier one. The reply itself is discarded.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Even with no windows, the root's list is still deleted and the server round trip still made.
void TestWindows::clear()
{
    xcb_connection_t* connection = m_handles->connection;
    for (xcb_window_t window : m_handles->windows)
        xcb_destroy_window(connection, window);
    m_handles->windows.clear();
    xcb_delete_property(connection, m_handles->screen->root, atom(connection, "_NET_CLIENT_LIST_STACKING"));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

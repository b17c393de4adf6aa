#pragma once

#include <QList>
#include <QString>

#include <memory>

// A top-level window to show on the test X server.
struct TestWindow {
    QString title;
    QString classInstance;
    QString className;
    int pid = 0;            // 0: no _NET_WM_PID
    bool hidden = false;    // minimized
    int desktop = -1;       // -1: no _NET_WM_DESKTOP
};

// Windows on the X server named by DISPLAY, and the window manager's lists on
// the root window that describe them (the test server runs no window manager).
// Throws std::runtime_error without a display.
class TestWindows {
public:
    TestWindows();
    ~TestWindows();

    // Makes the windows and lists them front to back in the given order.
    void show(const QList<TestWindow>& frontToBack);
    // Removes the windows and the root window's lists.
    void clear();

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

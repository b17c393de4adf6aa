#pragma once

#include <QObject>

// The program-wide notices that travel between windows without an owner in
// common. Main thread only.
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications& instance();

signals:
    // Reopen the first-run onboarding ("Show Welcome Tour" in the settings).
    void showOnboarding();

private:
    AppNotifications() = default;
};

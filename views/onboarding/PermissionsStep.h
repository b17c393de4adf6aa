#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CalendarStore;
class ModelPreferences;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The onboarding's look at what recording needs on this desktop: the screen (an
// X11 display to grab, or on Wayland a screen the desktop's portal shared), a
// sound input, and the calendar service for meeting detection. The three are
// re-checked (off the main thread) when the step shows, every 1.5 s and when the
// program becomes active; "Grant" re-checks and opens the desktop's settings
// panel where one exists (or says what to do where none does), or on Wayland
// shows the desktop's screen chooser.
// Nothing counts as granted that the system does not give. Main thread; shares
// the calendar store.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    struct Status {
        bool screen = false;
        bool microphone = false;
        bool calendar = false;
        int grantedCount() const { return int(screen) + int(microphone) + int(calendar); }
        bool operator==(const Status&) const = default;
    };
    // How the three are found out; blocking calls, run on a worker.
    struct Checks {
        std::function<bool()> screen;
        std::function<bool()> microphone;
        std::function<bool()> calendar;
        // Asks the desktop's portal for a screen again (Wayland); nothing: never asks.
        std::function<QCoro::Task<>()> chooseScreen;
        // The system's own answers; the screen grant is read from and kept in
        // `preferences`, which must outlive the checks.
        static Checks system(ModelPreferences& preferences, std::shared_ptr<CalendarStore> calendar);
    };

    PermissionsStep(Checks checks, std::function<void()> onContinue, QWidget* parent = nullptr);

    const Status& status() const { return m_status; }
    QPushButton* continueButton() const { return m_continue; }
    void refresh();

signals:
    void statusChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<> check(QPointer<PermissionsStep> step, Checks checks);
    static QCoro::Task<> askDesktopForScreen(QPointer<PermissionsStep> step, std::function<QCoro::Task<>()> choose);
    static QString screenDescription(bool granted);
    void grantScreen();
    void explainMicrophoneSetup();
    void setStatus(const Status& status);
    void showStatus();

    Checks m_checks;
    Status m_status;
    bool m_checking = false;
    QTimer m_poll;
    QLabel* m_progress = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_continue = nullptr;
};

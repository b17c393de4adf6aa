#pragma once

#include "detection/DetectedMeeting.h"
#include "platform/desktop/AppLaunches.h"
#include "platform/desktop/CalendarStore.h"
#include "platform/desktop/WindowList.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class SettingsStore;

// Watches for meetings the user may want to record: calendar events with a
// meeting link that are about to start, watched meeting apps being launched, and
// browser windows whose title names a meeting service. Publishes at most one of
// them at a time as `pending`, each signal at most once per run.
//
// Main thread only; calendar queries run on a worker and come back to it. Made
// once by the application, which hands in the desktop services; a service left
// out makes its source find nothing. Keeps its three settings in the settings
// store it is given, which must outlive it (read once when made, written on
// every set). No operation reports errors:
// an unreachable calendar or window list only means that source finds nothing.
class MeetingDetector : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Shared with the queries running on workers, which may outlast the detector.
        std::shared_ptr<CalendarStore> calendar;
        AppLaunchWatcher* launches = nullptr;
        std::function<std::optional<QList<DesktopWindow>>()> windows;
        std::function<QDateTime()> now;  // nothing: the system clock
    };

    static const QSet<QString>& defaultMeetingApps();
    static const QSet<QString>& browserBundleIDs();
    static const QSet<QString>& browserOwnerNames();
    static const QStringList& meetingTitlePhrases();
    static const QStringList& meetingLinkPatterns();
    static constexpr int pollIntervalMs = 20'000;

    // Without desktop services: only the test meeting and setPending() publish.
    explicit MeetingDetector(SettingsStore& settings, QObject* parent = nullptr);
    MeetingDetector(SettingsStore& settings, Services services, QObject* parent = nullptr);

    const std::optional<DetectedMeeting>& pending() const { return m_pending; }
    void setPending(std::optional<DetectedMeeting> meeting);

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    double calendarLeadMinutes() const { return m_calendarLeadMinutes; }
    void setCalendarLeadMinutes(double minutes);
    const QSet<QString>& watchedAppBundleIDs() const { return m_watchedAppBundleIDs; }
    void setWatchedAppBundleIDs(const QSet<QString>& bundleIDs);
    bool calendarAccessGranted() const { return m_calendarAccessGranted; }
    bool isPolling() const { return m_timer.isActive(); }
    bool isObservingLaunches() const { return m_observingLaunches; }

    // Connects to the desktop's calendar store and records whether it answered.
    QCoro::Task<> requestCalendarAccess();
    // Asks for calendar access first, whatever the answer, then watches; does
    // nothing more when the detector is destroyed while the calendar answers.
    QCoro::Task<> startAfterCalendarRequest();
    // Starts watching for programs being launched; once, until stop().
    void startObservingLaunches();
    // (Re)starts the 20-second check and runs one check at once.
    void start();
    // Stops the check and the launch watching; keeps everything else.
    void stop();
    // Publishes a made-up meeting at once, replacing a pending one, even when detection is off.
    void triggerTestMeeting();

    // The signal sources; each publishes at most one meeting per run.
    QCoro::Task<> pollCalendar();
    void scanBrowserWindows();
    void handleLaunch(const ProcessIdentity& process);

    // The meeting link of an event: its own link, else the first meeting link in
    // its notes and location, services tried in the order of meetingLinkPatterns().
    static std::optional<QUrl> conferenceURL(const CalendarEvent& event);

signals:
    void pendingChanged();
    void isEnabledChanged();
    void calendarLeadMinutesChanged();
    void watchedAppBundleIDsChanged();
    void calendarAccessGrantedChanged();

private:
    QCoro::Task<> check();
    QDateTime now() const;
    // A source may publish only while detection is on and nothing is pending.
    bool mayPublish() const { return m_isEnabled && !m_pending; }

    Services m_services;
    SettingsStore& m_settings;
    std::optional<DetectedMeeting> m_pending;
    bool m_isEnabled = true;
    double m_calendarLeadMinutes = 5;
    bool m_calendarAccessGranted = false;
    bool m_calendarQueryRunning = false;
    bool m_observingLaunches = false;
    QTimer m_timer;
    QSet<QString> m_seenEventIDs;
    QSet<QString> m_seenAppLaunches;
    QSet<QString> m_seenBrowserTitles;
    QSet<QString> m_watchedAppBundleIDs;
};

#pragma once

#include "detection/DetectedMeeting.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>

// Watches for meetings the user may want to record and publishes at most one
// of them as `pending`. Reads its three settings once, when made; main thread only.
class MeetingDetector : public QObject {
    Q_OBJECT
public:
    static const QSet<QString>& defaultMeetingApps();
    static constexpr int pollIntervalMs = 20'000;

    explicit MeetingDetector(QObject* parent = nullptr);

    const std::optional<DetectedMeeting>& pending() const { return m_pending; }
    void setPending(std::optional<DetectedMeeting> meeting);

    bool isEnabled() const { return m_isEnabled; }
    double calendarLeadMinutes() const { return m_calendarLeadMinutes; }
    const QSet<QString>& watchedAppBundleIDs() const { return m_watchedAppBundleIDs; }
    bool calendarAccessGranted() const { return m_calendarAccessGranted; }
    bool isPolling() const { return m_timer.isActive(); }

    // Asks for access to the user's calendar and records the answer. Calendar
    // access is not part of this build yet, so the answer is always no.
    QCoro::Task<> requestCalendarAccess();
    // Starts watching for meeting applications being launched, once. Launch
    // watching is not part of this build yet, so nothing is watched.
    void startObservingLaunches();
    // (Re)starts the 20-second poll and runs one poll at once.
    void start();

signals:
    void pendingChanged();
    void isEnabledChanged();
    void calendarLeadMinutesChanged();
    void watchedAppBundleIDsChanged();
    void calendarAccessGrantedChanged();

private:
    // One check of the signal sources. The sources (calendar events, browser
    // windows) are not part of this build yet, so a check finds nothing.
    void poll();

    std::optional<DetectedMeeting> m_pending;
    bool m_isEnabled = true;
    double m_calendarLeadMinutes = 5;
    bool m_calendarAccessGranted = false;
    QTimer m_timer;
    QSet<QString> m_watchedAppBundleIDs;
};

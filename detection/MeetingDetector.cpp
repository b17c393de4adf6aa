#include "detection/MeetingDetector.h"

#include "platform/SettingsStore.h"

const QSet<QString>& MeetingDetector::defaultMeetingApps()
{
    static const QSet<QString> apps{
        QStringLiteral("us.zoom.xos"),
        QStringLiteral("com.microsoft.teams2"),
        QStringLiteral("com.microsoft.teams"),
        QStringLiteral("com.cisco.webex.meetings"),
        QStringLiteral("com.tinyspeck.slackmacgap"),
    };
    return apps;
}

MeetingDetector::MeetingDetector(QObject* parent) : QObject(parent)
{
    const SettingsStore& settings = SettingsStore::standard();
    m_isEnabled = settings.boolValue(QStringLiteral("meetingDetectionEnabled")).value_or(true);
    m_calendarLeadMinutes = settings.doubleValue(QStringLiteral("meetingDetectionLead")).value_or(5.0);
    const std::optional<QStringList> apps = settings.stringListValue(QStringLiteral("meetingDetectionApps"));
    m_watchedAppBundleIDs = apps ? QSet<QString>(apps->cbegin(), apps->cend()) : defaultMeetingApps();

    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MeetingDetector::poll);
}

void MeetingDetector::setPending(std::optional<DetectedMeeting> meeting)
{
    m_pending = std::move(meeting);
    emit pendingChanged();
}

QCoro::Task<> MeetingDetector::requestCalendarAccess()
{
    m_calendarAccessGranted = false;
    emit calendarAccessGrantedChanged();
    co_return;
}

void MeetingDetector::startObservingLaunches() {}

void MeetingDetector::start()
{
    m_timer.start();
    QTimer::singleShot(0, this, &MeetingDetector::poll);
}

void MeetingDetector::poll() {}

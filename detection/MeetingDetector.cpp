/*
 * Sets up the meeting detector: it loads the three detection settings, drives the periodic check
 * with a timer, starts and stops launch watching, asks for calendar access on a worker and
 * publishes the pending meeting. Each check polls the calendar and then scans browser windows;
 * launches arrive on their own through the watcher's signal. Every setter reads its setting back
 * from the store after writing it.
 */
#include "detection/MeetingDetector.h"

#include "platform/Background.h"
#include "platform/RandomUuid.h"
#include "platform/SettingsStore.h"

#include <QPointer>

namespace {
const QString enabledKey = QStringLiteral("meetingDetectionEnabled");
const QString leadKey = QStringLiteral("meetingDetectionLead");
const QString appsKey = QStringLiteral("meetingDetectionApps");

// Unset settings mean detection on and a five-minute calendar lead.
bool storedEnabled(const SettingsStore& settings) { return settings.boolValue(enabledKey).value_or(true); }
double storedLeadMinutes(const SettingsStore& settings) { return settings.doubleValue(leadKey).value_or(5.0); }
QSet<QString> storedApps(const SettingsStore& settings)
{
    const std::optional<QStringList> apps = settings.stringListValue(appsKey);
    // Only a missing key falls back to the default apps; a stored empty list stays empty and
    // watches no app.
    return apps ? QSet<QString>(apps->cbegin(), apps->cend()) : MeetingDetector::defaultMeetingApps();
}
}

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

MeetingDetector::MeetingDetector(SettingsStore& settings, QObject* parent) : MeetingDetector(settings, Services{}, parent) {}

MeetingDetector::MeetingDetector(SettingsStore& settings, Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_settings(settings)
{
    m_isEnabled = storedEnabled(m_settings);
    m_calendarLeadMinutes = storedLeadMinutes(m_settings);
    m_watchedAppBundleIDs = storedApps(m_settings);

    m_timer.setInterval(pollIntervalMs);
    // Each tick starts a check as a detached task; the empty continuation only lets it run to its
    // end with this object as context.
    connect(&m_timer, &QTimer::timeout, this, [this] { QCoro::connect(check(), this, [] {}); });
}

// Emits on every call, even when the value is unchanged or cleared to nothing.
void MeetingDetector::setPending(std::optional<DetectedMeeting> meeting)
{
    m_pending = std::move(meeting);
    emit pendingChanged();
}

// Each setter keeps what the settings store holds afterwards: a change it
// could not write (a full disk) is taken back there, and so here.
void MeetingDetector::setEnabled(bool enabled)
{
    m_settings.setBool(enabledKey, enabled);
    m_isEnabled = storedEnabled(m_settings);
    emit isEnabledChanged();
}

void MeetingDetector::setCalendarLeadMinutes(double minutes)
{
    m_settings.setDouble(leadKey, minutes);
    m_calendarLeadMinutes = storedLeadMinutes(m_settings);
    emit calendarLeadMinutesChanged();
}

void MeetingDetector::setWatchedAppBundleIDs(const QSet<QString>& bundleIDs)
{
    // The set goes out as a list in no fixed order; reading it back turns it into a set again.
    m_settings.setStringList(appsKey, QStringList(bundleIDs.cbegin(), bundleIDs.cend()));
    m_watchedAppBundleIDs = storedApps(m_settings);
    emit watchedAppBundleIDsChanged();
}

QCoro::Task<> MeetingDetector::requestCalendarAccess()
{
    bool granted = false;
    // The shared pointer is copied into the worker's lambda, so the store lives until the query
    // ends even if the detector is destroyed. Without a calendar service, access stays false and
    // the signal still fires.
    if (std::shared_ptr<CalendarStore> calendar = m_services.calendar) {
        QPointer<MeetingDetector> self(this);
        auto connecting = runInBackground([calendar] { return calendar->connect(); });
        granted = co_await connecting;
        // The detector may be gone once the worker answers; then nothing may be touched.
        if (!self)
            co_return;
    }
    m_calendarAccessGranted = granted;
    emit calendarAccessGrantedChanged();
}

QCoro::Task<> MeetingDetector::startAfterCalendarRequest()
{
    QPointer<MeetingDetector> self(this);
    co_await requestCalendarAccess();
    if (!self)
        co_return;
    // Launch watching and the first check come only after the access answer, so that check's
    // calendar poll already sees the result.
    startObservingLaunches();
    start();
}

void MeetingDetector::startObservingLaunches()
{
    // Guarded so a second call neither connects the signal twice nor restarts the watcher.
    if (m_observingLaunches || !m_services.launches)
        return;
    connect(m_services.launches, &AppLaunchWatcher::launched, this, &MeetingDetector::handleLaunch);
    m_services.launches->start();
    m_observingLaunches = true;
}

void MeetingDetector::start()
{
    m_timer.start();
    QCoro::connect(check(), this, [] {});
}

void MeetingDetector::stop()
{
    // The pending meeting and the seen-sets are kept, so a restart does not offer the same events,
    // apps or titles again.
    m_timer.stop();
    if (m_observingLaunches) {
        disconnect(m_services.launches, &AppLaunchWatcher::launched, this, &MeetingDetector::handleLaunch);
        m_services.launches->stop();
        m_observingLaunches = false;
    }
}

void MeetingDetector::triggerTestMeeting()
{
    // Goes through setPending directly, so neither the enabled flag nor a pending meeting stops
    // it.
    setPending(DetectedMeeting{randomUuid(),
                               QStringLiteral("Test meeting"),
                               now(),
                               {QStringLiteral("Alex"), QStringLiteral("Sam")},
                               QUrl(QStringLiteral("https://example.com/meeting")),
                               DetectedMeeting::Source::manual()});
}

QCoro::Task<> MeetingDetector::check()
{
    QPointer<MeetingDetector> self(this);
    auto polling = pollCalendar();
    co_await polling;
    // The browser scan runs only if the detector survived the poll; when the poll published, the
    // scan finds mayPublish false and does nothing.
    if (self)
        scanBrowserWindows();
}

QDateTime MeetingDetector::now() const
{
    // An injected clock lets the caller fix the time; otherwise the current UTC time.
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

/*
 * Holds the detector's three signal sources and the tables they match against. The calendar poll
 * queries events near now on a worker and offers the first one with a meeting link. The browser
 * scan offers the first browser window whose lowered title names a meeting service, and a launch
 * of a watched app offers that app. Each source checks mayPublish(), publishes through
 * setPending() and records what it offered in its own seen-set, so nothing is offered twice while
 * the detector lives.
 */
#include "detection/MeetingDetector.h"

#include "detection/MeetingIdentities.h"
#include "platform/Background.h"
#include "platform/RandomUuid.h"

#include <QPointer>
#include <QRegularExpression>

const QSet<QString>& MeetingDetector::browserBundleIDs()
{
    static const QSet<QString> ids{
        QStringLiteral("com.apple.Safari"),      QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.Chrome.canary"), QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.microsoft.edgemac"), QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.brave.Browser"),
    };
    return ids;
}

const QSet<QString>& MeetingDetector::browserOwnerNames()
{
    // Matched against a window's class name, for windows whose owner has no known app id.
    static const QSet<QString> names{
        QStringLiteral("Safari"),         QStringLiteral("Google Chrome"), QStringLiteral("Firefox"),
        QStringLiteral("Microsoft Edge"), QStringLiteral("Arc"),           QStringLiteral("Brave Browser"),
    };
    return names;
}

const QStringList& MeetingDetector::meetingTitlePhrases()
{
    // Lower case, because titles are lowered before the substring test.
    static const QStringList phrases{
        QStringLiteral("google meet"),     QStringLiteral("meet.google.com"), QStringLiteral("zoom meeting"),
        QStringLiteral("zoom.us"),         QStringLiteral("microsoft teams"), QStringLiteral("whereby"),
        QStringLiteral("around.co"),       QStringLiteral("huddle"),
    };
    return phrases;
}

const QStringList& MeetingDetector::meetingLinkPatterns()
{
    // Order matters: conferenceURL() stops at the first pattern that matches at all.
    static const QStringList patterns{
        QStringLiteral(R"(https?://[\w.-]*zoom\.us\S*)"),
        QStringLiteral(R"(https?://meet\.google\.com/\S*)"),
        QStringLiteral(R"(https?://teams\.(?:microsoft|live)\.com\S*)"),
        QStringLiteral(R"(https?://[\w.-]*webex\.com\S*)"),
    };
    return patterns;
}

std::optional<QUrl> MeetingDetector::conferenceURL(const CalendarEvent& event)
{
    // An event's own link is used only when it parses in strict mode; otherwise the text is
    // searched.
    if (!event.url.isEmpty()) {
        const QUrl own(event.url, QUrl::StrictMode);
        if (own.isValid())
            return own;
    }
    // A space between notes and location keeps a link at the end of the notes from running into
    // the location, since each pattern ends at whitespace.
    const QString text = event.notes + QLatin1Char(' ') + event.location;
    for (const QString& pattern : meetingLinkPatterns()) {
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid())
            continue;
        const QRegularExpressionMatch match = expression.match(text);
        if (!match.hasMatch())
            continue;
        const QUrl link(match.captured(), QUrl::StrictMode);
        // The first matching pattern decides: a match that does not parse gives no link rather
        // than trying later services.
        return link.isValid() ? std::optional<QUrl>(link) : std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<> MeetingDetector::pollCalendar()
{
    // The running flag keeps timer ticks from starting a second query while one is on the worker.
    if (!m_isEnabled || !m_calendarAccessGranted || m_pending || m_calendarQueryRunning || !m_services.calendar)
        co_return;
    const QDateTime current = now();
    const double leadSeconds = m_calendarLeadMinutes * 60;
    const QDateTime from = current.addSecs(-60);
    // The query reaches a minute past either side. With a five-minute lead it spans from 60 s ago
    // to 360 s ahead, and the filter below keeps only starts from 60 s ago to 300 s ahead.
    const QDateTime to = current.addMSecs(static_cast<qint64>((leadSeconds + 60) * 1000));

    QPointer<MeetingDetector> self(this);
    std::shared_ptr<CalendarStore> calendar = m_services.calendar;
    m_calendarQueryRunning = true;
    auto querying = runInBackground([calendar, from, to] { return calendar->events(from, to); });
    const QList<CalendarEvent> events = co_await querying;
    if (!self)
        co_return;
    m_calendarQueryRunning = false;
    // Another source may have published, or detection been turned off, meanwhile.
    if (!mayPublish())
        co_return;

    for (const CalendarEvent& event : events) {
        // An event is marked seen only when it is published, so one lacking a link is looked at
        // again on every poll.
        if (event.identifier.isEmpty() || m_seenEventIDs.contains(event.identifier))
            continue;
        const double secondsToStart = static_cast<double>(current.msecsTo(event.start)) / 1000.0;
        if (secondsToStart > leadSeconds || secondsToStart < -60)
            continue;
        std::optional<QUrl> link = conferenceURL(event);
        if (!link)
            continue;
        QStringList participants;
        for (const QString& name : event.attendeeNames) {
            if (!name.isEmpty())
                participants.append(name);
        }
        m_seenEventIDs.insert(event.identifier);
        // An untitled event is offered as "Meeting"; blank attendee names were dropped above.
        setPending(DetectedMeeting{randomUuid(), event.title.isEmpty() ? QStringLiteral("Meeting") : event.title,
                                   event.start, participants, std::move(link),
                                   DetectedMeeting::Source::calendar(event.identifier)});
        co_return;
    }
}

void MeetingDetector::scanBrowserWindows()
{
    if (!mayPublish() || !m_services.windows)
        return;
    const std::optional<QList<DesktopWindow>> windows = m_services.windows();
    if (!windows)
        return;
    for (const DesktopWindow& window : *windows) {
        const QString bundleID = MeetingIdentities::bundleID(window);
        // A window counts as a browser by its mapped app id, or by its class name when that id is
        // unknown, in which case bundleID stays empty.
        if (!browserBundleIDs().contains(bundleID) && !browserOwnerNames().contains(window.className))
            continue;
        const QString title = window.title.toLower();
        if (title.isEmpty())
            continue;
        const bool namesMeeting = std::any_of(meetingTitlePhrases().cbegin(), meetingTitlePhrases().cend(),
                                              [&](const QString& phrase) { return title.contains(phrase); });
        if (!namesMeeting)
            continue;
        // The key pairs app id and lowered title, so the same title in two browsers is offered
        // once in each, and a retitled window that still names a meeting is offered again.
        const QString key = bundleID + QLatin1Char('|') + title;
        if (m_seenBrowserTitles.contains(key))
            continue;
        m_seenBrowserTitles.insert(key);
        // The offer shows the title as written; the source keeps the lowered form.
        setPending(DetectedMeeting{randomUuid(), window.title, now(), {}, std::nullopt,
                                   DetectedMeeting::Source::browserWindow(bundleID, title)});
        return;
    }
}

void MeetingDetector::handleLaunch(const ProcessIdentity& process)
{
    if (!mayPublish())
        return;
    const QString bundleID = MeetingIdentities::bundleID(process);
    // Each watched app is offered once per detector lifetime, however often it is launched later.
    if (bundleID.isEmpty() || !m_watchedAppBundleIDs.contains(bundleID) || m_seenAppLaunches.contains(bundleID))
        return;
    m_seenAppLaunches.insert(bundleID);
    // The title is the app's display name plus " meeting", e.g. "Zoom meeting" for us.zoom.xos.
    setPending(DetectedMeeting{randomUuid(), appDisplayName(bundleID) + QStringLiteral(" meeting"), now(), {},
                               std::nullopt, DetectedMeeting::Source::appLaunch(bundleID)});
}

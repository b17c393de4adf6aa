/*
 * Tests the settings, timer and launch watch of MeetingDetector, plus the test meeting, launch
 * handling and link finding, without a real calendar, windows or processes. makeDetector wires in
 * the fixture's AppLaunchWatcher and a window service that returns an empty list and counts its
 * calls in windowScans. store writes raw JSON to the settings file and reopens the SettingsStore,
 * so the next detector made reads it. Launches come either from emitting the watcher's launched
 * signal or from calling handleLaunch directly.
 */
#include "DetectionTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace DetectionTest;

namespace {
class MeetingDetectorTest : public ::testing::Test {
protected:
    std::unique_ptr<MeetingDetector> makeDetector()
    {
        MeetingDetector::Services services;
        services.launches = &launches;
        // Returns an empty list rather than nullopt, so every scan runs, finds nothing and is
        // counted.
        services.windows = [this] {
            ++windowScans;
            return std::optional<QList<DesktopWindow>>(QList<DesktopWindow>{});
        };
        return std::make_unique<MeetingDetector>(*settings.store, std::move(services));
    }

    void store(const QByteArray& json)
    {
        TestSupport::writeFile(settings.path(), json);
        // The store is recreated so it reads the JSON just written instead of what it had loaded.
        settings.store = std::make_unique<SettingsStore>(settings.path());
    }

    // A process known only by its executable name, with an empty app id.
    static ProcessIdentity process(const char* executable) { return {QString::fromLatin1(executable), {}}; }

    PrivateSettings settings;
    AppLaunchWatcher launches;
    int windowScans = 0;
};
}

TEST_F(MeetingDetectorTest, FirstRunDefaultsAreReadWithoutWritingAnything)
{
    const auto detector = makeDetector();
    EXPECT_TRUE(detector->isEnabled());
    EXPECT_EQ(detector->calendarLeadMinutes(), 5.0);
    EXPECT_EQ(detector->watchedAppBundleIDs(), MeetingDetector::defaultMeetingApps());
    EXPECT_EQ(MeetingDetector::defaultMeetingApps().size(), 5);
    EXPECT_FALSE(detector->calendarAccessGranted());
    EXPECT_FALSE(detector->pending());
    EXPECT_FALSE(detector->isPolling());
    EXPECT_FALSE(detector->isObservingLaunches());
    // Reading the defaults must not create the settings file.
    EXPECT_FALSE(QFile::exists(settings.path()));
}

TEST_F(MeetingDetectorTest, StoredSettingsOfTheWrongTypeFallBackToDefaults)
{
    // Each value of the wrong type falls back to its default: a string for a bool, a string for a
    // number, and an app list holding a number.
    store(R"({"meetingDetectionEnabled": "no", "meetingDetectionLead": "ten",
              "meetingDetectionApps": ["us.zoom.xos", 3]})");
    auto detector = makeDetector();
    EXPECT_TRUE(detector->isEnabled());
    EXPECT_EQ(detector->calendarLeadMinutes(), 5.0);
    EXPECT_EQ(detector->watchedAppBundleIDs(), MeetingDetector::defaultMeetingApps());

    // Values of the right type are used as stored, even a negative lead and an empty app list.
    store(R"({"meetingDetectionEnabled": false, "meetingDetectionLead": -2.5, "meetingDetectionApps": []})");
    detector = makeDetector();
    EXPECT_FALSE(detector->isEnabled());
    EXPECT_EQ(detector->calendarLeadMinutes(), -2.5);
    EXPECT_TRUE(detector->watchedAppBundleIDs().isEmpty());
}

TEST_F(MeetingDetectorTest, EverySetStoresTheValueForTheNextRun)
{
    {
        const auto detector = makeDetector();
        int enabledChanges = 0;
        QObject::connect(detector.get(), &MeetingDetector::isEnabledChanged, [&] { ++enabledChanges; });
        detector->setEnabled(true);  // unchanged, still stored
        // The change signal fires even though the value stayed the same.
        EXPECT_EQ(enabledChanges, 1);
        EXPECT_EQ(settings.store->boolValue(QStringLiteral("meetingDetectionEnabled")), true);
        detector->setEnabled(false);
        detector->setCalendarLeadMinutes(12.5);
        detector->setWatchedAppBundleIDs({QStringLiteral("us.zoom.xos"), QStringLiteral("org.example.Call")});
    }
    // A new store on the same path proves the values reached the file, not just the store in
    // memory.
    settings.store = std::make_unique<SettingsStore>(settings.path());
    const auto detector = makeDetector();
    EXPECT_FALSE(detector->isEnabled());
    EXPECT_EQ(detector->calendarLeadMinutes(), 12.5);
    EXPECT_EQ(detector->watchedAppBundleIDs(),
              QSet<QString>({QStringLiteral("us.zoom.xos"), QStringLiteral("org.example.Call")}));
}

TEST_F(MeetingDetectorTest, StartAndStopKeepOneTimerAndOneLaunchWatch)
{
    const auto detector = makeDetector();
    detector->start();
    // A second start must not add a second timer, yet each start scans once immediately, so two
    // scans are awaited.
    detector->start();
    EXPECT_TRUE(detector->isPolling());
    // Each start checks once at once.
    EXPECT_TRUE(waitUntil([&] { return windowScans == 2; }));

    detector->startObservingLaunches();
    // Observing twice is checked the same way: one watch, still watching.
    detector->startObservingLaunches();
    EXPECT_TRUE(detector->isObservingLaunches());
    EXPECT_TRUE(launches.isWatching());
    // Emitting launched by hand reaches the detector's handler right away, so pending is checked
    // with no waiting.
    emit launches.launched(process("zoom"));
    ASSERT_TRUE(detector->pending());
    detector->setPending(std::nullopt);

    // stop ends the polling and the launch watch, and the watcher itself stops; launches emitted
    // afterwards are ignored and not marked.
    detector->stop();
    EXPECT_FALSE(detector->isPolling());
    EXPECT_FALSE(detector->isObservingLaunches());
    EXPECT_FALSE(launches.isWatching());
    emit launches.launched(process("teams-for-linux"));
    EXPECT_FALSE(detector->pending());

    // Observing again works, and teams-for-linux, ignored while stopped, is now offered as
    // com.microsoft.teams2.
    detector->startObservingLaunches();
    emit launches.launched(process("teams-for-linux"));
    ASSERT_TRUE(detector->pending());
    EXPECT_EQ(detector->pending()->source, DetectedMeeting::Source::appLaunch(QStringLiteral("com.microsoft.teams2")));
}

TEST_F(MeetingDetectorTest, TestMeetingIsPublishedEvenWhenOffAndReplacesAPendingOne)
{
    const auto detector = makeDetector();
    detector->setEnabled(false);
    // The test meeting is published even with detection off, with the manual source, two
    // participants and an example.com link.
    detector->triggerTestMeeting();
    ASSERT_TRUE(detector->pending());
    const DetectedMeeting first = *detector->pending();
    EXPECT_EQ(first.title, QStringLiteral("Test meeting"));
    EXPECT_EQ(first.source, DetectedMeeting::Source::manual());
    EXPECT_EQ(first.participants.size(), 2);
    ASSERT_TRUE(first.conferenceURL);
    EXPECT_EQ(first.conferenceURL->host(), QStringLiteral("example.com"));

    detector->triggerTestMeeting();
    // Triggering again replaces the pending meeting with one that has a new id.
    EXPECT_NE(detector->pending()->id, first.id);
}

TEST_F(MeetingDetectorTest, WatchedAppLaunchesAreOfferedOncePerRun)
{
    const auto detector = makeDetector();
    // The executable maps to an app id, and the offer is titled from that app's display name, so
    // zoom becomes Zoom meeting with no people and no link.
    detector->handleLaunch(process("zoom"));
    ASSERT_TRUE(detector->pending());
    EXPECT_EQ(detector->pending()->title, QStringLiteral("Zoom meeting"));
    EXPECT_EQ(detector->pending()->source, DetectedMeeting::Source::appLaunch(QStringLiteral("us.zoom.xos")));
    EXPECT_TRUE(detector->pending()->participants.isEmpty());
    EXPECT_FALSE(detector->pending()->conferenceURL);
    detector->setPending(std::nullopt);

    // A second launch of the same app, a browser, a program nobody knows: nothing.
    for (const char* executable : {"zoom", "ZoomLauncher", "firefox", "bash"}) {
        detector->handleLaunch(process(executable));
        EXPECT_FALSE(detector->pending()) << executable;
    }

    // A launch while a meeting is pending is dropped without being marked.
    detector->triggerTestMeeting();
    // This slack launch meets the pending test meeting. After that is cleared the next slack
    // launch is offered, showing the first was not marked.
    detector->handleLaunch(process("slack"));
    detector->setPending(std::nullopt);
    detector->handleLaunch(process("slack"));
    ASSERT_TRUE(detector->pending());
    EXPECT_EQ(detector->pending()->title, QStringLiteral("Slack meeting"));
    detector->setPending(std::nullopt);

    // Turned off, or not watched: nothing.
    detector->setWatchedAppBundleIDs({QStringLiteral("com.cisco.webex.meetings")});
    detector->handleLaunch(process("teams-for-linux"));
    EXPECT_FALSE(detector->pending());
    detector->setEnabled(false);
    detector->handleLaunch(process("webex"));
    EXPECT_FALSE(detector->pending());
    detector->setEnabled(true);
    detector->handleLaunch(process("webex"));
    EXPECT_TRUE(detector->pending());
}

TEST(MeetingLinkTest, OwnLinkFirstThenTheServicesInOrder)
{
    struct Case {
        const char* name;
        const char* url;
        const char* notes;
        const char* location;
        const char* link;  // empty: none
    };
    // Each row gives url, notes and location, then the expected link. The event's own url wins
    // whatever its scheme. Otherwise Zoom in the location beats Teams in the notes. The Webex link
    // comes back with scheme and host lowercased, trailing punctuation stays in the link, and the
    // dots in a domain must be literal. A matched Zoom text that is no valid link yields nothing,
    // even though the location holds a valid Meet link.
    const Case cases[] = {
        {"own link wins over notes", "https://example.org/call", "https://zoom.us/j/1", "", "https://example.org/call"},
        {"own link of another scheme is kept", "ftp://files.example.org/x", "", "", "ftp://files.example.org/x"},
        {"zoom in the location beats teams in the notes", "",
         "Join: https://teams.microsoft.com/l/meetup-join/abc", "https://acme.zoom.us/j/123?pwd=x",
         "https://acme.zoom.us/j/123?pwd=x"},
        {"meet", "", "Video call: https://meet.google.com/abc-defg-hij\nOr dial in", "",
         "https://meet.google.com/abc-defg-hij"},
        {"teams on the consumer domain", "", "http://teams.live.com/meet/93", "", "http://teams.live.com/meet/93"},
        {"webex, any case", "", "HTTPS://Acme.WebEx.com/meet/pat", "", "https://acme.webex.com/meet/pat"},
        {"punctuation after the link belongs to it", "", "Link: https://zoom.us/j/5).", "", "https://zoom.us/j/5)."},
        {"zoom with no subdomain", "", "https://zoom.us/j/7", "", "https://zoom.us/j/7"},
        {"a dot in the domain must be a dot", "", "https://zoomXus/j/7 https://meetXgoogle.com/x", "", ""},
        {"no link", "", "Lunch at noon", "Room 4", ""},
        {"the matched text is no valid link", "", "https://zoom.us/j/%zz", "https://meet.google.com/ok", ""},
    };
    for (const Case& c : cases) {
        CalendarEvent event;
        event.url = QString::fromLatin1(c.url);
        event.notes = QString::fromLatin1(c.notes);
        event.location = QString::fromLatin1(c.location);
        const std::optional<QUrl> link = MeetingDetector::conferenceURL(event);
        // An empty expected link means no link may be found.
        if (*c.link == '\0') {
            EXPECT_FALSE(link) << c.name;
        } else {
            ASSERT_TRUE(link) << c.name;
            EXPECT_EQ(link->toString(), QString::fromLatin1(c.link)) << c.name;
        }
    }
}

/*
 * Tests the value semantics of DetectedMeeting and the names appDisplayName gives. meeting()
 * builds a fixed meeting whose id is shared by every call, so two calls compare equal. Changing
 * any single field must then break equality and change the hash, and equal meetings collapse in a
 * QSet. Sources must differ by case and by payload. Display names must map known app ids and give
 * anything else back unchanged.
 */
#include "detection/DetectedMeeting.h"

#include "platform/RandomUuid.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
using Source = DetectedMeeting::Source;

DetectedMeeting meeting(Source source = Source::manual())
{
    // Static, so the random id is drawn once and every call returns the same meeting; without that
    // no two meetings would be equal.
    static const QUuid id = randomUuid();
    return {id,
            QStringLiteral("Standup"),
            QDateTime(QDate(2031, 5, 6), QTime(9, 30), Qt::UTC),
            {QStringLiteral("Ana"), QStringLiteral("Ben")},
            QUrl(QStringLiteral("https://zoom.us/j/1")),
            std::move(source)};
}
}

TEST(DetectedMeetingTest, EqualityAndHashCoverEveryField)
{
    const DetectedMeeting base = meeting();
    EXPECT_EQ(base, meeting());
    // 7 is the hash seed; both sides use it, so equal meetings must hash alike.
    EXPECT_EQ(qHash(base, 7), qHash(meeting(), 7));

    struct Case {
        const char* name;
        std::function<void(DetectedMeeting&)> change;
    };
    // Each case changes exactly one field. Participant order counts, and a missing link differs
    // from a present one as much as a different link does.
    const Case cases[] = {
        {"id", [](DetectedMeeting& m) { m.id = randomUuid(); }},
        {"title", [](DetectedMeeting& m) { m.title = QStringLiteral("standup"); }},
        {"start", [](DetectedMeeting& m) { m.startTime = m.startTime.addSecs(1); }},
        {"participant order", [](DetectedMeeting& m) { m.participants = {QStringLiteral("Ben"), QStringLiteral("Ana")}; }},
        {"one participant fewer", [](DetectedMeeting& m) { m.participants.removeLast(); }},
        {"no link", [](DetectedMeeting& m) { m.conferenceURL.reset(); }},
        {"other link", [](DetectedMeeting& m) { m.conferenceURL = QUrl(QStringLiteral("https://zoom.us/j/2")); }},
        {"source", [](DetectedMeeting& m) { m.source = Source::appLaunch(QStringLiteral("us.zoom.xos")); }},
    };
    for (const Case& c : cases) {
        DetectedMeeting changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.name;
        EXPECT_NE(qHash(changed, 7), qHash(base, 7)) << c.name;
    }
    // Two equal meetings make a single set entry.
    EXPECT_EQ(QSet<DetectedMeeting>({base, meeting()}).size(), 1);
}

TEST(DetectedMeetingTest, SourcesAreEqualOnlyInTheSameCaseWithEqualPayload)
{
    const QString id = QStringLiteral("com.google.Chrome");
    EXPECT_EQ(Source::manual(), Source::manual());
    EXPECT_EQ(Source::browserWindow(id, QStringLiteral("meet")), Source::browserWindow(id, QStringLiteral("meet")));
    EXPECT_NE(Source::browserWindow(id, QStringLiteral("meet a")), Source::browserWindow(id, QStringLiteral("meet b")));
    EXPECT_NE(Source::calendar(id), Source::appLaunch(id));
    // The same id under appLaunch and browserWindow still differs, even with an empty title.
    EXPECT_NE(Source::appLaunch(id), Source::browserWindow(id, {}));
    EXPECT_NE(qHash(Source::calendar(id)), qHash(Source::appLaunch(id)));
}

TEST(DetectedMeetingTest, AppDisplayNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.cisco.webex.meetings", "Webex"},
        {"com.tinyspeck.slackmacgap", "Slack"},
        {"com.apple.Safari", "Safari"},
        {"com.google.Chrome", "Chrome"},
        {"com.google.Chrome.canary", "Chrome"},
        {"org.mozilla.firefox", "Firefox"},
        {"com.microsoft.edgemac", "Edge"},
        {"company.thebrowser.Browser", "Arc"},
        {"com.brave.Browser", "Brave"},
        {"", ""},
        {"US.ZOOM.XOS", "US.ZOOM.XOS"},
        {"org.example.Meet", "org.example.Meet"},
    };
    // Matching is exact: the upper-case Zoom id and the unknown id come back as given, and an
    // empty id gives an empty name.
    for (const auto& [bundleID, name] : cases)
        EXPECT_EQ(appDisplayName(QString::fromLatin1(bundleID)), QString::fromLatin1(name)) << bundleID;
}

/*
 * Tests the calendar source against the session's calendar service through one shared
 * TestCalendar, which the suite creates and deletes. Each test builds a detector on a fresh
 * CalendarStore and a ManualClock, asks for calendar access and requires it granted, so
 * pollCalendar reads real events at the clock's time. add writes an event relative to the current
 * clock time. offeredTitles polls and clears offers until none is left, which shows both what a
 * tick offers and that nothing repeats.
 */
#include "DetectionTestSupport.h"
#include "TestCalendar.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace DetectionTest;

namespace {
// Runs against the session's real calendar service. Each test moves the clock
// to a day of its own, so the events of the other tests stay out of range.
class CalendarSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { calendar = new TestCalendar; }
    static void TearDownTestSuite()
    {
        delete calendar;
        calendar = nullptr;
    }

    void SetUp() override
    {
        MeetingDetector::Services services;
        services.calendar = store;
        services.now = clock.function();
        detector = std::make_unique<MeetingDetector>(*settings.store, std::move(services));
        QCoro::waitFor(detector->requestCalendarAccess());
        ASSERT_TRUE(detector->calendarAccessGranted());
    }

    // Puts the clock at 10:00 UTC on the given day of March 2031.
    void onDay(int day) { clock.now = QDateTime(QDate(2031, 3, day), QTime(10, 0), Qt::UTC); }

    QString add(const QString& title, int startInSeconds, const QString& url = QStringLiteral("https://zoom.us/j/1"))
    {
        // The fields after the start are url, then notes, location and attendees, all left empty;
        // every event here has a Zoom link unless an empty url is passed.
        return calendar->add({title, clock.now.addSecs(startInSeconds), url, {}, {}, {}});
    }

    // Polls until nothing more is offered; the titles offered, in order.
    QStringList offeredTitles()
    {
        QStringList titles;
        // Clearing each offer lets the next poll offer another event. A poll that offers nothing
        // ends the loop, so an event offered twice would appear twice.
        for (;;) {
            QCoro::waitFor(detector->pollCalendar());
            if (!detector->pending())
                return titles;
            titles.append(detector->pending()->title);
            detector->setPending(std::nullopt);
        }
    }

    static TestCalendar* calendar;
    PrivateSettings settings;
    ManualClock clock;
    std::shared_ptr<CalendarStore> store = std::make_shared<CalendarStore>();
    std::unique_ptr<MeetingDetector> detector;
};

TestCalendar* CalendarSourceTest::calendar = nullptr;
}

TEST_F(CalendarSourceTest, EventsFromOneMinuteAgoToTheLeadTimeAreOfferedOnce)
{
    onDay(3);
    // With the default lead of five minutes the kept range runs from 60 s back to 300 s ahead, so
    // the 301 s and -61 s events fall just outside.
    add(QStringLiteral("At the lead time"), 300);
    add(QStringLiteral("Just after the lead time"), 301);
    add(QStringLiteral("Started a minute ago"), -60);
    add(QStringLiteral("Started just over a minute ago"), -61);

    QStringList offered = offeredTitles();
    // Sorting makes the check ignore the order in which one tick offers several events.
    offered.sort();
    EXPECT_EQ(offered, QStringList({QStringLiteral("At the lead time"), QStringLiteral("Started a minute ago")}));

    // A later tick offers the one that was too far ahead, and only that.
    clock.now = clock.now.addSecs(1);
    // One second on, the 301 s event is exactly 300 s ahead, while the -60 s one is now 61 s old
    // and the others are already marked.
    EXPECT_EQ(offeredTitles(), QStringList({QStringLiteral("Just after the lead time")}));
}

TEST_F(CalendarSourceTest, WithNoLeadTimeOnlyTheLastMinuteCounts)
{
    onDay(4);
    // A lead of zero leaves the range from -60 s to 0 s: Now and the event 30 s ago are in, the
    // one 1 s ahead is out.
    detector->setCalendarLeadMinutes(0);
    add(QStringLiteral("Now"), 0);
    add(QStringLiteral("In a second"), 1);
    add(QStringLiteral("Half a minute ago"), -30);
    QStringList offered = offeredTitles();
    offered.sort();
    EXPECT_EQ(offered, QStringList({QStringLiteral("Half a minute ago"), QStringLiteral("Now")}));
}

TEST_F(CalendarSourceTest, TheOfferCarriesTheEventsTitleStartPeopleAndLink)
{
    onDay(5);
    // No title and no url of its own, a Teams link in the notes, a Zoom link as the location, and
    // three attendees, one without a name.
    const QString uid = calendar->add({{}, clock.now.addSecs(120), {},
                                       QStringLiteral("Agenda first.\nTeams: https://teams.microsoft.com/l/meetup/1"),
                                       QStringLiteral("https://acme.zoom.us/j/99"),
                                       {{QStringLiteral("Ana Lima"), QStringLiteral("ana@example.org")},
                                        {QString(), QStringLiteral("room@example.org")},
                                        {QStringLiteral("Ben Ode"), QStringLiteral("ben@example.org")}}});
    QCoro::waitFor(detector->pollCalendar());
    ASSERT_TRUE(detector->pending());
    const DetectedMeeting& offer = *detector->pending();
    // The untitled event is offered as Meeting, the nameless attendee is left out, and the
    // location's Zoom link beats the Teams link in the notes.
    EXPECT_EQ(offer.title, QStringLiteral("Meeting"));
    EXPECT_EQ(offer.startTime, clock.now.addSecs(120));
    EXPECT_EQ(offer.participants, QStringList({QStringLiteral("Ana Lima"), QStringLiteral("Ben Ode")}));
    EXPECT_EQ(offer.conferenceURL, QUrl(QStringLiteral("https://acme.zoom.us/j/99")));
    EXPECT_EQ(offer.source.kind, DetectedMeeting::Source::Kind::calendar);
    // The source's event id only has to contain the uid TestCalendar returned.
    EXPECT_TRUE(offer.source.eventID.contains(uid));
}

TEST_F(CalendarSourceTest, AnEventWithoutALinkIsPassedOverAndLookedAtAgain)
{
    onDay(6);
    // An empty url leaves Lunch with no link anywhere, so the poll passes it over without marking
    // it.
    const QString plain = add(QStringLiteral("Lunch"), 60, {});
    add(QStringLiteral("Review"), 90);
    EXPECT_EQ(offeredTitles(), QStringList({QStringLiteral("Review")}));

    // Lunch was not marked: once it gets a link it is offered.
    calendar->setUrl(plain, QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(offeredTitles(), QStringList({QStringLiteral("Lunch")}));
}

TEST_F(CalendarSourceTest, NothingIsAskedWithoutAccessWhileOffOrWhileAMeetingIsPending)
{
    onDay(7);
    add(QStringLiteral("Planning"), 60);

    // Turned off, the detector offers nothing and leaves the event unmarked.
    detector->setEnabled(false);
    EXPECT_EQ(offeredTitles(), QStringList());
    detector->setEnabled(true);

    // A pending test meeting is left in place by the poll, so its id is unchanged afterwards.
    detector->triggerTestMeeting();
    const QUuid test = detector->pending()->id;
    QCoro::waitFor(detector->pollCalendar());
    EXPECT_EQ(detector->pending()->id, test);
    detector->setPending(std::nullopt);

    // A second detector with no calendar service is refused access, and its poll offers nothing;
    // it shares the settings store but not the marks.
    MeetingDetector::Services withoutCalendar;
    withoutCalendar.now = clock.function();
    MeetingDetector declined(*settings.store, std::move(withoutCalendar));
    QCoro::waitFor(declined.requestCalendarAccess());
    EXPECT_FALSE(declined.calendarAccessGranted());
    QCoro::waitFor(declined.pollCalendar());
    EXPECT_FALSE(declined.pending());

    // The event was never offered, so the detector with access still offers it.
    EXPECT_EQ(offeredTitles(), QStringList({QStringLiteral("Planning")}));
}

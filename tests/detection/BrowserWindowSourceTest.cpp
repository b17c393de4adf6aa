/*
 * Tests the browser window source against an Xvfb server that the suite starts once and points
 * DISPLAY at. For each test, TestWindows places windows on that server, and the detector reads
 * them through WindowList::visibleFrontToBack as its only service. scan() runs one browser scan
 * and clears the offer, so each call shows what that single scan chose. The tests cover which
 * windows the list keeps and in what order, which browser window naming a meeting is offered, and
 * that each page is offered once per browser. They also cover the test meeting and the enabled
 * switch.
 */
#include "DetectionTestSupport.h"
#include "TestWindows.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace DetectionTest;

namespace {
// Windows on an X server of this test's own, listed the way a window manager
// lists them on the root window.
class BrowserWindowSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new QProcess;
        displayFile = new QTemporaryFile;
        displayFile->open();
        // Standard output goes to the temporary file because -displayfd 1 makes Xvfb write the
        // display number it picked there; -nolisten tcp keeps the server to local connections.
        server->setStandardOutputFile(displayFile->fileName());
        server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        // Blocks until the display number has been written, so DISPLAY is set from a complete
        // value.
        waitUntil([] { return displayFile->size() > 0; });
        // The old DISPLAY is kept so TearDownTestSuite can put it back for whatever runs after the
        // suite.
        previousDisplay = qgetenv("DISPLAY");
        // A number such as 99 read from the file becomes DISPLAY=:99 for every test in the suite.
        qputenv("DISPLAY", ":" + displayFile->readAll().trimmed());
    }

    static void TearDownTestSuite()
    {
        qputenv("DISPLAY", previousDisplay);
        server->terminate();
        server->waitForFinished();
        delete server;
        delete displayFile;
    }

    void SetUp() override
    {
        // Each test gets its own TestWindows, made before the detector that will scan its windows.
        windows = std::make_unique<TestWindows>();
        MeetingDetector::Services services;
        // Only the window service is set, so scans see nothing but the windows TestWindows shows
        // on the private server.
        services.windows = &WindowList::visibleFrontToBack;
        detector = std::make_unique<MeetingDetector>(*settings.store, std::move(services));
    }

    // Scans once; the offer, which is then cleared.
    std::optional<DetectedMeeting> scan()
    {
        detector->scanBrowserWindows();
        std::optional<DetectedMeeting> offer = detector->pending();
        detector->setPending(std::nullopt);
        return offer;
    }

    // The brace order is title, instance, class, unlike the parameter order. The title is read as
    // UTF-8 so titles with an en dash survive; class and instance are Latin-1.
    static TestWindow window(const char* title, const char* className, const char* instance = "")
    {
        return {QString::fromUtf8(title), QString::fromLatin1(instance), QString::fromLatin1(className)};
    }

    static QProcess* server;
    static QTemporaryFile* displayFile;
    static QByteArray previousDisplay;
    PrivateSettings settings;
    std::unique_ptr<TestWindows> windows;
    std::unique_ptr<MeetingDetector> detector;
};

QProcess* BrowserWindowSourceTest::server = nullptr;
QTemporaryFile* BrowserWindowSourceTest::displayFile = nullptr;
QByteArray BrowserWindowSourceTest::previousDisplay;
}

TEST_F(BrowserWindowSourceTest, TheWindowListComesFrontToBack)
{
    TestWindow minimized = window("Hidden", "firefox");
    minimized.hidden = true;
    TestWindow elsewhere = window("Elsewhere", "firefox");
    elsewhere.desktop = 1;
    TestWindow everywhere = window("Everywhere", "firefox");
    everywhere.desktop = -1;
    TestWindow withPid = window("Front", "Google-chrome", "google-chrome");
    withPid.pid = 4242;
    // Shown front first. The expected list drops the hidden window and the one on desktop 1 but
    // keeps the one with desktop -1, and only the front window carries a pid, class and instance
    // checked below.
    windows->show({withPid, minimized, window("Middle", "Slack"), elsewhere, everywhere});

    const std::optional<QList<DesktopWindow>> listed = WindowList::visibleFrontToBack();
    ASSERT_TRUE(listed);
    QStringList titles;
    for (const DesktopWindow& w : *listed)
        titles.append(w.title);
    EXPECT_EQ(titles, QStringList({QStringLiteral("Front"), QStringLiteral("Middle"), QStringLiteral("Everywhere")}));
    EXPECT_EQ(listed->front().pid, 4242);
    EXPECT_EQ(listed->front().classInstance, QStringLiteral("google-chrome"));
    EXPECT_EQ(listed->front().className, QStringLiteral("Google-chrome"));

    windows->clear();
    // With no windows shown the result is absent, not an empty list.
    EXPECT_FALSE(WindowList::visibleFrontToBack()) << "no window manager list";
    windows->show({window("Front", "firefox")});
    // With XDG_SESSION_TYPE set to wayland the list is absent even though a window is shown; the
    // variable is unset afterwards so later tests read X again.
    qputenv("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(WindowList::visibleFrontToBack());
    qunsetenv("XDG_SESSION_TYPE");
}

TEST_F(BrowserWindowSourceTest, TheFrontmostBrowserWindowNamingAMeetingIsOfferedOncePerBrowser)
{
    // The zoom window belongs to an app, not a browser, and the Firefox inbox names no meeting.
    // The first browser window naming a meeting, in any case, is Chrome's, and its source pairs
    // the app id with the lowercased title.
    windows->show({window("Zoom Meeting", "zoom"),  // an app, not a browser
                   window("Inbox - Mozilla Firefox", "firefox"),
                   window("Standup – Google MEET", "Google-chrome"),
                   window("Weekly - Microsoft Teams", "firefox")});
    std::optional<DetectedMeeting> offer = scan();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->title, QStringLiteral("Standup – Google MEET"));
    EXPECT_EQ(offer->source, DetectedMeeting::Source::browserWindow(QStringLiteral("com.google.Chrome"),
                                                                    QStringLiteral("standup – google meet")));
    EXPECT_TRUE(offer->participants.isEmpty());
    EXPECT_FALSE(offer->conferenceURL);

    // The second scan moves on to the Teams window because the Chrome page is now marked, and a
    // third finds nothing left.
    offer = scan();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->title, QStringLiteral("Weekly - Microsoft Teams"));
    EXPECT_FALSE(scan());

    // The same page in a second window of the same browser is not offered again,
    // in another browser it is; restarting the detector forgets nothing.
    windows->show({window("Standup – Google MEET", "Google-chrome"), window("standup – google meet", "Brave-browser")});
    detector->stop();
    detector->start();
    ASSERT_TRUE(detector->pending());
    EXPECT_EQ(detector->pending()->source.bundleID, QStringLiteral("com.brave.Browser"));
    detector->stop();
    detector->setPending(std::nullopt);
    // A direct scan after stop still finds both windows marked.
    EXPECT_FALSE(scan());
}

TEST_F(BrowserWindowSourceTest, AnUnknownOwnerCountsByItsBrowserNameWithAnEmptyAppId)
{
    // The class Brave Browser, with a space, maps to no app id, yet the window is still offered,
    // with an empty app id in its source.
    windows->show({window("Team huddle", "Brave Browser")});
    const std::optional<DetectedMeeting> offer = scan();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->source, DetectedMeeting::Source::browserWindow({}, QStringLiteral("team huddle")));

    windows->show({window("whereby.com/room", "firefox")});
    // The pending test meeting keeps the scan from replacing it and leaves the whereby window
    // unmarked. That window is therefore offered once detection is back on, though not while it is
    // off.
    detector->triggerTestMeeting();
    detector->scanBrowserWindows();
    EXPECT_EQ(detector->pending()->title, QStringLiteral("Test meeting"));
    detector->setPending(std::nullopt);
    detector->setEnabled(false);
    EXPECT_FALSE(scan());
    detector->setEnabled(true);
    EXPECT_TRUE(scan());
}

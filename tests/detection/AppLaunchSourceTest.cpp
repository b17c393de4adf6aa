/*
 * Tests the launch source end to end with real processes: copies of sleep, renamed after meeting
 * apps, run from a temporary folder. The detector gets the fixture's AppLaunchWatcher as its
 * launches service and must turn a watched launch into a pending offer. SetUp builds the detector
 * before anything runs. launch() starts each process and keeps it for TearDown to kill. Observing
 * starts only after one watched program is already running, so that program must never count.
 */
#include "DetectionTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace DetectionTest;

namespace {
// Real programs started under the names of meeting apps, seen through /proc.
class AppLaunchSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeetingDetector::Services services;
        services.launches = &launches;
        detector = std::make_unique<MeetingDetector>(*settings.store, std::move(services));
    }

    void TearDown() override
    {
        // Each process is killed and waited for so no sleep outlives the test, then deleted, since
        // the list holds raw pointers the fixture owns.
        for (QProcess* process : processes) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
    }

    // Starts a copy of `sleep` that is called `name`.
    void launch(const QString& name)
    {
        const QString program = folder.path() + QLatin1Char('/') + name;
        // A second launch under the same name reuses the copy already in the folder, because
        // QFile::copy does not overwrite an existing file.
        if (!QFile::exists(program)) {
            ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
        }
        auto* process = new QProcess;
        processes.append(process);
        // The argument 30 keeps the process alive well past the test's waits.
        process->start(program, {QStringLiteral("30")});
        ASSERT_TRUE(process->waitForStarted());
    }

    PrivateSettings settings;
    AppLaunchWatcher launches;
    std::unique_ptr<MeetingDetector> detector;
    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/programs-XXXXXX")};
    QList<QProcess*> processes;
};
}

TEST_F(AppLaunchSourceTest, AWatchedAppStartingIsOfferedOnce)
{
    QCoro::waitFor(detector->requestCalendarAccess());  // no calendar: launches still count
    ASSERT_FALSE(detector->calendarAccessGranted());
    launch(QStringLiteral("teams-for-linux"));  // already running: not a launch
    detector->startObservingLaunches();

    launch(QStringLiteral("firefox"));  // a browser, not a watched app
    launch(QStringLiteral("zoom"));
    // The watcher polls, so the offer appears only after the event loop has run; waitUntil allows
    // up to five seconds.
    ASSERT_TRUE(waitUntil([&] { return detector->pending().has_value(); }));
    EXPECT_EQ(detector->pending()->title, QStringLiteral("Zoom meeting"));
    EXPECT_EQ(detector->pending()->source, DetectedMeeting::Source::appLaunch(QStringLiteral("us.zoom.xos")));
    detector->setPending(std::nullopt);

    launch(QStringLiteral("zoom"));
    // Pumps events for two poll intervals plus 200 ms, so the watcher has surely seen the second
    // zoom; no offer then means an app is offered once per run.
    TestSupport::pump(2 * AppLaunchWatcher::pollIntervalMs + 200);
    EXPECT_FALSE(detector->pending());
}

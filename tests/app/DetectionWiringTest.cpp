// The running application with detection on: a calendar event about to start
// in the session's calendar service and a meeting app being started each bring
// up the detection prompt once.
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "detection/MeetingDetector.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/detection/MeetingDetectionPrompt.h"
#include "views/mainwindow/ContentView.h"
#include "views/onboarding/OnboardingView.h"

#include "detection/TestCalendar.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Returns the prompt inside the main window's detection sheet, or null while no sheet is open; the
// waits below poll it.
const MeetingDetectionPrompt* shownPrompt(const MirvelApp& app)
{
    const QDialog* sheet = app.mainWindow()->detectionSheet();
    return sheet ? sheet->findChild<MeetingDetectionPrompt*>() : nullptr;
}

// Clicks every button labelled exactly "Skip" in the detection sheet. The sheet pointer is used
// unchecked, so call this only while a prompt is shown.
void skip(const MirvelApp& app)
{
    for (QPushButton* button : app.mainWindow()->detectionSheet()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip"))
            button->click();
}
}

TEST(DetectionWiringTest, ACalendarEventAndAMeetingAppStartingEachBringUpThePrompt)
{
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    // Marked as completed so that no onboarding sheet opens over the main window and the detection
    // sheet can come up.
    settings.setBool(OnboardingView::completedKey, true);
    TestCalendar calendar;
    // The event starts 180 seconds from now, inside the detector's look-ahead, and lists one
    // participant whose display name the prompt must show.
    calendar.add({QStringLiteral("Roadmap review"), QDateTime::currentDateTimeUtc().addSecs(180),
                  QStringLiteral("https://meet.google.com/abc-defg-hij"), {}, {},
                  {{QStringLiteral("Ana Lima"), QStringLiteral("ana@example.org")}}});

    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    // Allows up to 10000 ms for the detector's first check after start.
    ASSERT_TRUE(AppTest::waitUntil([&] { return shownPrompt(app) != nullptr; }, 10000));
    EXPECT_EQ(shownPrompt(app)->meeting().title, QStringLiteral("Roadmap review"));
    EXPECT_EQ(shownPrompt(app)->meeting().participants, QStringList({QStringLiteral("Ana Lima")}));
    skip(app);
    // The prompt must be gone first, so that the next non-null wait sees a new prompt raised by
    // the process, not the old one.
    ASSERT_TRUE(AppTest::waitUntil([&] { return shownPrompt(app) == nullptr; }));

    QTemporaryDir folder(TestSupport::temporaryRoot() + QStringLiteral("/programs-XXXXXX"));
    const QString zoom = folder.path() + QStringLiteral("/zoom");
    // The system's sleep executable is copied under the meeting app's file name, so a process of
    // that name runs. Its argument of 30 keeps it alive past the checks below.
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), zoom));
    QProcess meetingApp;
    meetingApp.start(zoom, {QStringLiteral("30")});
    ASSERT_TRUE(AppTest::waitUntil([&] { return shownPrompt(app) != nullptr; }));
    EXPECT_EQ(shownPrompt(app)->meeting().title, QStringLiteral("Zoom meeting"));
    skip(app);

    // The event is not offered again by later checks.
    app.detector().start();
    // Half a second of events after a restart. A null prompt then means neither the skipped event
    // nor the still-running process was offered again.
    TestSupport::pump(500);
    EXPECT_EQ(shownPrompt(app), nullptr);
    // Killed and reaped so the copied process does not outlive the test.
    meetingApp.kill();
    meetingApp.waitForFinished();
}

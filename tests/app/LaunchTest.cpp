#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "detection/MeetingDetector.h"
#include "library/RecordingStore.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"
#include "views/mainwindow/ContentView.h"
#include "views/onboarding/OnboardingView.h"
#include "views/recordings/RecordingsListView.h"
#include "views/settings/SettingsView.h"

#include <QAction>
#include <QDir>
#include "views/recordings/RecordingListModel.h"
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppTest::resetShellSettings();
        QDir(Recording::recordingsDirectory()).removeRecursively();
    }

    static bool completed()
    {
        return SettingsStore::standard().boolValue(OnboardingView::completedKey).value_or(false);
    }

    static QPushButton* button(QWidget* owner, const QString& text)
    {
        for (QPushButton* candidate : owner->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
};
}

TEST_F(LaunchTest, FirstRunOpensOnboardingLoadsTheLibraryAndStartsDetection)
{
    RecordingStore earlier;
    earlier.save(AppTest::meeting(QStringLiteral("From last week"), QDateTime::currentDateTimeUtc().addDays(-7), 60));

    MirvelApp app;
    app.show();
    ASSERT_NE(app.onboarding(), nullptr);
    EXPECT_TRUE(app.onboarding()->isVisible());
    EXPECT_EQ(app.onboarding()->step(), OnboardingView::OnboardingStep::welcome);
    EXPECT_EQ(app.onboarding()->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.recordings().recordings().size() == 1; }));
    EXPECT_EQ(app.mainWindow()->recordingsList()->model()->rowCount(), 1);
    EXPECT_TRUE(AppTest::waitUntil([&] { return app.detector().isPolling(); }));
    EXPECT_FALSE(app.mainWindow()->selected());

    // Closing the sheet without finishing leaves the flag false.
    app.onboarding()->reject();
    EXPECT_FALSE(completed());
}

TEST_F(LaunchTest, SkipCompletesOnboardingAndTheWelcomeTourReopensIt)
{
    {
        MirvelApp app;
        app.show();
        ASSERT_NE(app.onboarding(), nullptr);
        button(app.onboarding(), QStringLiteral("Skip setup"))->click();
        EXPECT_TRUE(completed());
        EXPECT_TRUE(AppTest::waitUntil([&] { return app.onboarding() == nullptr; }));
    }

    MirvelApp app;
    app.show();
    EXPECT_EQ(app.onboarding(), nullptr);

    app.showSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    button(app.settingsWindow(), QStringLiteral("Show Welcome Tour"))->click();
    EXPECT_FALSE(completed());
    ASSERT_NE(app.onboarding(), nullptr);

    // A second request while the sheet is open keeps it at its step.
    OnboardingView* open = app.onboarding();
    open->advance(OnboardingView::OnboardingStep::done);
    button(app.settingsWindow(), QStringLiteral("Show Welcome Tour"))->click();
    EXPECT_EQ(app.onboarding(), open);
    EXPECT_EQ(open->step(), OnboardingView::OnboardingStep::done);
    EXPECT_EQ(button(open, QStringLiteral("Skip setup"))->isVisibleTo(open), false);
    button(open, QStringLiteral("Start using Mirvel"))->click();
    EXPECT_TRUE(completed());
}

TEST_F(LaunchTest, OnboardingBackFollowsThePathTaken)
{
    MirvelApp app;
    app.show();
    OnboardingView& onboarding = *app.onboarding();
    using Step = OnboardingView::OnboardingStep;
    onboarding.choosePath(OnboardingView::OnboardingPath::local);
    onboarding.advance(Step::permissions);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::localSetup);
    onboarding.goBack();
    onboarding.choosePath(OnboardingView::OnboardingPath::cloud);
    onboarding.advance(Step::permissions);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::cloudSetup);
    onboarding.advance(Step::welcome);
    onboarding.goBack();
    EXPECT_EQ(onboarding.step(), Step::welcome);
    EXPECT_FALSE(button(&onboarding, QStringLiteral("Back"))->isVisibleTo(&onboarding));
}

TEST_F(LaunchTest, DetectionOffStartsNoPollButTheLibraryStillLoads)
{
    SettingsStore::standard().setBool(QStringLiteral("meetingDetectionEnabled"), false);
    SettingsStore::standard().setBool(OnboardingView::completedKey, true);
    RecordingStore earlier;
    earlier.save(AppTest::meeting(QStringLiteral("Kept"), QDateTime::currentDateTimeUtc(), 60));

    MirvelApp app;
    app.show();
    ASSERT_TRUE(AppTest::waitUntil([&] { return app.recordings().recordings().size() == 1; }));
    EXPECT_FALSE(app.detector().isPolling());
    EXPECT_EQ(app.onboarding(), nullptr);
}

TEST_F(LaunchTest, MenuCommandsCarryTheirShortcutsAndStates)
{
    SettingsStore::standard().setBool(OnboardingView::completedKey, true);
    MirvelApp app;
    app.show();
    QMenuBar* menus = app.mainWindow()->menuBar();
    auto* import = menus->findChild<QAction*>(QStringLiteral("importAction"));
    auto* settings = menus->findChild<QAction*>(QStringLiteral("settingsAction"));
    auto* check = menus->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
    ASSERT_TRUE(import && settings && check);
    EXPECT_EQ(import->text(), QStringLiteral("Import Audio or Video…"));
    EXPECT_EQ(import->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    EXPECT_TRUE(import->isEnabled());
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_FALSE(check->isEnabled());  // no update feed in this build

    settings->trigger();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_GE(app.settingsWindow()->minimumWidth(), 640);

    // Asked for again while minimized, the same window comes back.
    SettingsView* window = app.settingsWindow();
    const QPointer<SettingsView> open = window;
    window->showMinimized();
    settings->trigger();
    EXPECT_EQ(app.settingsWindow(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    // Escape closes it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->tabs()->currentWidget(), Qt::Key_Escape);
    TestSupport::pump(20);
    EXPECT_TRUE(open.isNull());
}

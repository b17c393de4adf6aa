// Ending the program while it records keeps the recording: the real program
// runs in a child process, records the test server's output, and is ended by
// a signal or by the user through its window.
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/SettingsStore.h"
#include "support/MediaInspection.h"
#include "support/MemoryKeyring.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/detail/RecordingDetailView.h"
#include "views/mainwindow/ContentView.h"

#include <QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

using namespace MediaInspection;

namespace {
struct Ending {
    const char* name;
    const char* driverArgument;
    int signalNumber;  // 0: the driver ends itself through the window
    friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

class QuitWhileRecordingTest : public ::testing::TestWithParam<Ending> {};

// Starts the real program recording; the meeting's id, or nothing when it did not record.
std::optional<QUuid> startRecording(QProcess& app, const QStringList& arguments)
{
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(MIRVEL_RECORDING_APP_DRIVER), arguments);
    if (!app.waitForStarted())
        return std::nullopt;
    // Its log lines come first, often in the same read.
    do {
        while (app.canReadLine()) {
            const QString line = QString::fromUtf8(app.readLine()).trimmed();
            if (line.startsWith("recording "))
                return QUuid(line.mid(QStringLiteral("recording ").size()));
        }
    } while (app.waitForReadyRead(20000));
    return std::nullopt;
}

std::optional<Recording> stored(const QUuid& id)
{
    RecordingStore store{TestSupport::folders()};
    QCoro::waitFor(store.load());
    return store.recording(id);
}

QString mediaPath(const Recording& recording)
{
    return RecordingStore(TestSupport::folders()).mediaPath(recording);
}

TEST_P(QuitWhileRecordingTest, RecordingIsFinalizedAndSavedWithItsEnd)
{
    const Ending ending = GetParam();
    QProcess app;
    const std::optional<QUuid> started = startRecording(app, {QString::fromLatin1(ending.driverArgument)});
    ASSERT_TRUE(started) << "the program did not start recording";
    const QUuid id = *started;

    if (ending.signalNumber != 0) {
        TestSupport::pump(1500);
        ::kill(pid_t(app.processId()), ending.signalNumber);
    }
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    const std::optional<Recording> saved = stored(id);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->endedAt);
    const File file = inspect(mediaPath(*saved));
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_GT(file.duration, 1.0);
}

INSTANTIATE_TEST_SUITE_P(EveryWayToEnd, QuitWhileRecordingTest,
                         ::testing::Values(Ending{"SIGTERM", "signal", SIGTERM}, Ending{"SIGINT", "signal", SIGINT},
                                           Ending{"WindowClosed", "close", 0}, Ending{"QuitCommand", "quit", 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A recording cut off by SIGKILL has no end, but its file was written in
// fragments and plays up to the last one: the next launch gives it the end its
// file reaches, and it plays like any other meeting.
TEST(KilledWhileRecordingTest, NextLaunchRecoversWhatTheFileHolds)
{
    // The settings file of the program the test starts, which the launches below read as well.
    SettingsStore programSettings(SettingsStore::standardFilePath(TestSupport::folders()));
    MemoryKeyring keyring;
    ModelPreferences(programSettings).setRecordingQuality(RecordingQuality::low);
    QProcess killed;
    const std::optional<QUuid> started = startRecording(killed, {QStringLiteral("signal"), QStringLiteral("screen")});
    ASSERT_TRUE(started) << "the program did not start recording";
    const QUuid id = *started;
    TestSupport::pump(5000);
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(20000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);

    const std::optional<Recording> cutOff = stored(id);
    ASSERT_TRUE(cutOff);
    ASSERT_FALSE(cutOff->endedAt);
    const File file = inspect(mediaPath(*cutOff));
    ASSERT_EQ(file.tracksOfType("video").size(), 1);
    ASSERT_EQ(file.tracksOfType("audio").size(), 2);
    ASSERT_GT(file.duration, 2.0);

    {
        MirvelApp restarted(programSettings, keyring, TestSupport::folders());
        int saves = 0;
        QObject::connect(&restarted.recordings(), &RecordingStore::saved, [&saves](const QUuid&) { ++saves; });
        restarted.show();
        ASSERT_TRUE(AppTest::waitUntil(
            [&] {
                const std::optional<Recording> meeting = restarted.recordings().recording(id);
                return meeting && meeting->endedAt;
            },
            20000));
        const Recording recovered = *restarted.recordings().recording(id);
        // Stored times are whole seconds.
        EXPECT_NEAR(recovered.startedAt.msecsTo(*recovered.endedAt) / 1000.0, file.duration, 1.0);
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(stored(id)->endedAt->toSecsSinceEpoch(), recovered.endedAt->toSecsSinceEpoch());

        restarted.mainWindow()->setSelected(id);
        ASSERT_NE(restarted.mainWindow()->detailView(), nullptr);
        EXPECT_EQ(restarted.mainWindow()->detailView()->bodyState(), RecordingDetailView::BodyState::normal);
    }

    // Nothing is left to recover at the launch after.
    MirvelApp again(programSettings, keyring, TestSupport::folders());
    int saves = 0;
    QObject::connect(&again.recordings(), &RecordingStore::saved, [&saves](const QUuid&) { ++saves; });
    again.show();
    ASSERT_TRUE(AppTest::waitUntil([&] { return again.recordings().recording(id).has_value(); }));
    TestSupport::pump(1000);
    EXPECT_EQ(saves, 0);
}
}

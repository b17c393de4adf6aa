// Ending the program while it records keeps the recording: the real program
// runs in a child process, records the test server's output, and is ended by
// a signal or by the user through its window.
#include "library/RecordingStore.h"
#include "support/MediaInspection.h"
#include "support/TestSupport.h"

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

TEST_P(QuitWhileRecordingTest, RecordingIsFinalizedAndSavedWithItsEnd)
{
    const Ending ending = GetParam();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(MIRVEL_RECORDING_APP_DRIVER), {QString::fromLatin1(ending.driverArgument)});
    ASSERT_TRUE(app.waitForStarted());
    QString line;
    while (!line.startsWith("recording ") && app.waitForReadyRead(20000))
        line = QString::fromUtf8(app.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("recording ")) << "the program did not start recording";
    const QUuid id(line.mid(QStringLiteral("recording ").size()));

    if (ending.signalNumber != 0) {
        TestSupport::pump(1500);
        ::kill(pid_t(app.processId()), ending.signalNumber);
    }
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    RecordingStore store;
    QCoro::waitFor(store.load());
    const std::optional<Recording> saved = store.recording(id);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->endedAt);
    const File file = inspect(saved->mediaPath());
    ASSERT_EQ(file.tracksOfType("audio").size(), 1);
    EXPECT_GT(file.duration, 1.0);
}

INSTANTIATE_TEST_SUITE_P(EveryWayToEnd, QuitWhileRecordingTest,
                         ::testing::Values(Ending{"SIGTERM", "signal", SIGTERM}, Ending{"SIGINT", "signal", SIGINT},
                                           Ending{"WindowClosed", "close", 0}, Ending{"QuitCommand", "quit", 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });
}

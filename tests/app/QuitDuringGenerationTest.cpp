// Quitting while a local model generates ends the process within seconds, and
// a start made while the quit is under way waits for it instead of running
// beside it. The real program runs in child processes on this test's folders,
// generating on a random Qwen3 model whose replies never end on their own.
#include "app/SingleInstance.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/MLXQwenVariant.h"
#include "library/RecordingStore.h"
#include "library/SettingsTable.h"
#include "platform/SettingsStore.h"
#include "support/AppTestSupport.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Seconds of processor time the process used so far, or nothing once it is gone.
std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13 || fields[0] == "Z")
        return std::nullopt;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The socket file's inode, or 0 when there is none: which process listens.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool readLine(QProcess& process, const QByteArray& wanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine())
            if (process.readLine().trimmed() == wanted)
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return false;
}

void installEndlessModel()
{
    const QString folder = MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_4B)).first();
    QDir().mkpath(folder);
    const QString command = QStringLiteral("%1 %2 '%3'").arg(QStringLiteral(MIRVEL_TEST_PYTHON),
                                                               QStringLiteral(ENDLESS_MODEL_SCRIPT), folder);
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0) << command.toStdString();
}
}

TEST(QuitDuringGenerationTest, TheProcessEndsWithinSecondsAndALaterStartWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(installEndlessModel());
    {
        SettingsStore settings(SettingsStore::standardFilePath(TestSupport::folders()));
        settings.setString(Setting::notesEngine.key, QStringLiteral("mlxQwen3-4B"));
        settings.setBool(QStringLiteral("mirvel.onboarding.completed"), true);
        settings.setBool(QStringLiteral("meetingDetectionEnabled"), false);
    }
    const QString socket = SingleInstance::socketPath(RecordingStore::libraryFolderIn(TestSupport::folders()));

    QProcess generating;
    generating.setProcessEnvironment(AppTest::programEnvironment());
    generating.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    generating.start(QStringLiteral(MIRVEL_GENERATING_APP_DRIVER), {});
    ASSERT_TRUE(readLine(generating, "generating", 120000)) << "the program never generated";
    const qint64 pid = generating.processId();
    const ino_t quittingOnesSocket = inodeOf(socket);
    ASSERT_NE(quittingOnesSocket, ino_t(0));
    ASSERT_TRUE(readLine(generating, "quitting", 10000));
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    const std::optional<double> cpuAtQuit = cpuSeconds(pid);

    // Started as the user would start it again at once.
    QProcess later;
    later.setProcessEnvironment(AppTest::programEnvironment());
    later.start(QStringLiteral(MIRVEL_PROGRAM), {});
    const auto killLater = qScopeGuard([&later] {
        later.kill();
        later.waitForFinished();
    });
    std::optional<double> cpuLastSeen = cpuAtQuit;
    bool ranTwice = false;
    bool freedTheLibrary = false;
    while (sinceQuit.elapsed() < 15000 && generating.state() != QProcess::NotRunning) {
        if (const std::optional<double> seen = cpuSeconds(pid))
            cpuLastSeen = seen;
        const ino_t listening = inodeOf(socket);
        const bool takenOver = listening != 0 && listening != quittingOnesSocket;
        // The quitting one says so a moment after it freed the library, long
        // before a later start can take it over.
        freedTheLibrary = freedTheLibrary || (takenOver && readLine(generating, "ended", 200));
        ranTwice = ranTwice || (takenOver && !freedTheLibrary);
        generating.waitForFinished(20);
    }
    const qint64 quitMs = sinceQuit.elapsed();
    std::printf("quit took %.2f s; %.2f s of processor time after Quit\n", double(quitMs) / 1000,
                cpuAtQuit && cpuLastSeen ? *cpuLastSeen - *cpuAtQuit : -1.0);
    const bool ended = generating.state() == QProcess::NotRunning;
    if (!ended) {
        generating.kill();
        generating.waitForFinished();
    }
    EXPECT_TRUE(ended) << "the program ran on for 15 s after Quit";
    EXPECT_EQ(generating.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(ranTwice) << "a later start ran while the quitting one was still there";

    // The later start takes over once the quit ended, and runs.
    EXPECT_TRUE(later.state() != QProcess::NotRunning || later.waitForStarted());
    QDeadlineTimer listening(15000);
    while (!listening.hasExpired() && !QFileInfo::exists(socket) && later.state() != QProcess::NotRunning)
        later.waitForFinished(50);
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the later start did not take over the library";
    EXPECT_FALSE(later.waitForFinished(2000)) << "the later start ended instead of showing Mirvel";
}

// One Mirvel per library: a later start hands over to the running one and
// leaves, and a crash never leaves a lock behind.
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/RecordingStore.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/mainwindow/ContentView.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {
// The test's own library, which the program it starts uses as well.
QString library() { return RecordingStore::libraryFolderIn(TestSupport::folders()); }

// Once the inner scope ends, both instances are gone, so a new instance on the same library
// becoming primary shows that the first one released it.
TEST(SingleInstanceTest, LaterInstanceAsksTheFirstAndAnExitFreesTheLibrary)
{
    int requests = 0;
    {
        SingleInstance first(library());
        ASSERT_TRUE(first.isPrimary());
        QObject::connect(&first, &SingleInstance::activationRequested, [&requests] { ++requests; });
        SingleInstance later(library());
        EXPECT_FALSE(later.isPrimary());
        EXPECT_TRUE(later.activateRunning());
        // The request reaches the first instance through the event loop, so the count is awaited
        // instead of checked at once.
        EXPECT_TRUE(AppTest::waitUntil([&requests] { return requests == 1; }));
        // Another library has a Mirvel of its own.
        EXPECT_TRUE(SingleInstance(library() + QStringLiteral("-other")).isPrimary());
    }
    EXPECT_TRUE(SingleInstance(library()).isPrimary());
}

TEST(SingleInstanceTest, BringToFrontRestoresAMinimizedWindow)
{
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    // The window is minimized first so that bringToFront has something to undo.
    app.mainWindow()->showMinimized();
    ASSERT_TRUE(app.mainWindow()->isMinimized());
    app.bringToFront();
    EXPECT_FALSE(app.mainWindow()->isMinimized());
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

// The real program, started as the desktop starts it.
class Mirvel {
public:
    Mirvel()
    {
        m_process.setProcessEnvironment(AppTest::programEnvironment());
        // Standard output is read on its own, so printed() scans only what the program prints
        // there.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(MIRVEL_PROGRAM), {});
    }
    ~Mirvel()
    {
        // Kills only a program still running, so a start that already handed over and left is not
        // touched.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess& process() { return m_process; }
    // True once the program printed that line.
    bool printed(const QString& line, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // Output gathers across reads, so a line that arrives split over two reads is still
            // found.
            m_output += m_process.readAllStandardOutput();
            if (QString::fromUtf8(m_output).contains(line))
                return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    // True when it ran on for that long.
    bool keepsRunning(int milliseconds) { return !m_process.waitForFinished(milliseconds); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The line the running program prints when another start asks for its window.
const QString handedOver = QStringLiteral("Another start asked for the window");

void expectLaterStartHandsOverTo(Mirvel& running)
{
    Mirvel later;
    // The later start must leave on its own, normally and with code 0, within 15 s.
    ASSERT_TRUE(later.process().waitForFinished(15000)) << "a second Mirvel kept running on the same library";
    EXPECT_EQ(later.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.process().exitCode(), 0);
    EXPECT_TRUE(running.printed(handedOver, 5000)) << "the running Mirvel was not asked for its window";
}

TEST(SingleInstanceTest, SecondStartBringsTheRunningWindowForwardAndACrashBlocksNothing)
{
    {
        Mirvel first;
        // Waits until the first program has created its socket, or the later start could find no
        // one and become primary itself.
        ASSERT_TRUE(AppTest::waitUntil([] { return QFileInfo::exists(SingleInstance::socketPath(library())); }, 15000));
        expectLaterStartHandsOverTo(first);
        ::kill(pid_t(first.process().processId()), SIGKILL);
        // SIGKILL gives the program no chance to clean up, so its socket file may be left behind.
        ASSERT_TRUE(first.process().waitForFinished(5000));
    }

    Mirvel afterCrash;
    // The next start must run on despite what the crashed one left, rather than hand over to a
    // program that is gone.
    ASSERT_TRUE(afterCrash.keepsRunning(3000)) << "the lock of the crashed Mirvel blocked the next start";
    expectLaterStartHandsOverTo(afterCrash);
}
}

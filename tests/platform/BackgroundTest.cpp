/*
 * Tests runInBackground from coroutines driven by QCoro::waitFor. The work runs on a pool thread,
 * and its result or thrown UserFacingError reaches the coroutine on the thread that awaits it.
 * Work that is already finished still resumes its awaiter only through the event loop.
 */
#include "platform/Background.h"
#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {
// The catch names this subclass, so catching it proves the thrown type reaches the awaiter as it
// was thrown.
class SampleError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The work reports its own thread by comparing it with the application's main thread.
QCoro::Task<QString> joinOffMainThread(QString prefix)
{
    // The captured text must survive the suspension whole.
    auto joining = runInBackground([prefix] {
        return prefix + QStringLiteral(" done on ") +
               (QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                   : QStringLiteral("worker"));
    });
    const QString value = co_await joining;
    co_return value;
}

QCoro::Task<QThread*> failOffMainThread(QString message)
{
    try {
        auto failing = runInBackground([message] { throw SampleError(message); });
        co_await failing;
    } catch (const SampleError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("disk full"));
        co_return QThread::currentThread();
    }
    ADD_FAILURE() << "the work's error did not reach the awaiting coroutine";
    co_return nullptr;
}

QCoro::Task<> awaitFinishedWork(bool& resumed)
{
    auto work = runInBackground([] { return 1; });
    // Waiting until the pool is idle makes sure the work has finished before co_await is reached.
    QThreadPool::globalInstance()->waitForDone();
    co_await work;
    resumed = true;
}
}

TEST(BackgroundTest, RunsOnAWorkerAndResumesOnTheAwaitingThread)
{
    EXPECT_EQ(QCoro::waitFor(joinOffMainThread(QStringLiteral("load"))), QStringLiteral("load done on worker"));
}

TEST(BackgroundTest, RethrowsTheWorksOwnErrorOnTheAwaitingThread)
{
    EXPECT_EQ(QCoro::waitFor(failOffMainThread(QStringLiteral("disk full"))), QThread::currentThread());
}

TEST(BackgroundTest, WorkDoneBeforeTheAwaitStillResumesFromTheEventLoop)
{
    bool resumed = false;
    QCoro::Task<> awaiting = awaitFinishedWork(resumed);
    // The work is done, yet the coroutine has not resumed; it needs the event loop that waitFor
    // runs.
    EXPECT_FALSE(resumed);
    QCoro::waitFor(awaiting);
    EXPECT_TRUE(resumed);
}

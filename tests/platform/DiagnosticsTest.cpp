#include "platform/Diagnostics.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// What `action` prints to standard output, by pointing file descriptor 1 at a
// temporary file while it runs.
QByteArray capturedStandardOutput(const std::function<void()>& action)
{
    QTemporaryFile capture;
    if (!capture.open())
        throw std::runtime_error("cannot make a capture file");
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    action();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}
}

TEST(Diagnostics, PrintsOneLinePerEventInItsForm)
{
    const struct {
        std::function<void()> action;
        QByteArray expected;
    } cases[] = {
        {[] { Diagnostics::info(QStringLiteral("capture"), QStringLiteral("Stream started")); },
            "[Mirvel.capture] INFO: Stream started\n"},
        {[] { Diagnostics::error(QStringLiteral("capture"), QStringLiteral("Writer failed")); },
            "[Mirvel.capture] ERR: Writer failed\n"},
        {[] { Diagnostics::print(QStringLiteral("whisper"), QStringLiteral("Model loaded")); },
            "[Mirvel.whisper] Model loaded\n"},
        // Placeholders and non-ASCII text in a message are printed as they are.
        {[] { Diagnostics::print(QStringLiteral("mapreduce"), QStringLiteral("chunk %1 of %2 — größer")); },
            "[Mirvel.mapreduce] chunk %1 of %2 — größer\n"},
        {[] { Diagnostics::error(QStringLiteral("%1"), QStringLiteral("%2")); }, "[Mirvel.%1] ERR: %2\n"},
        {[] { Diagnostics::trace(QStringLiteral("mlx"), QStringLiteral("step")); }, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.expected.toStdString());
        EXPECT_EQ(capturedStandardOutput(entry.action), entry.expected);
    }
}

TEST(Diagnostics, LinesFromSeveralThreadsStayWhole)
{
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 200;
    const QByteArray output = capturedStandardOutput([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < linesPerThread; ++i)
                    Diagnostics::info(QStringLiteral("capture"), QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    const QRegularExpression wholeLine(QStringLiteral(R"(^\[Mirvel\.capture\] INFO: thread \d line \d+$)"));
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threadCount * linesPerThread);
    for (const QString& line : lines)
        ASSERT_TRUE(wholeLine.match(line).hasMatch()) << line.toStdString();
}

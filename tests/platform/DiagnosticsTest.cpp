/*
 * Checks what Diagnostics writes to standard output, captured through TestSupport. Each call makes
 * one line: the category in a bracketed prefix, then a level tag for info and error and none for
 * print, then the message exactly as given. trace writes nothing in this run. The second test
 * writes from four threads at once and requires every line to come out whole.
 */
#include "platform/Diagnostics.h"

#include <QRegularExpression>
#include <QStringList>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

TEST(Diagnostics, PrintsOneLinePerEventInItsForm)
{
    // Each case pairs a call with the exact bytes it must produce; an empty expectation means
    // nothing may be written.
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
        // Labels a failure with the expected line, so a failing case is easy to find.
        SCOPED_TRACE(entry.expected.toStdString());
        EXPECT_EQ(TestSupport::capturedStandardOutput(entry.action), entry.expected);
    }
}

TEST(Diagnostics, LinesFromSeveralThreadsStayWhole)
{
    // 4 threads of 200 lines each means exactly 800 lines are expected.
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 200;
    const QByteArray output = TestSupport::capturedStandardOutput([] {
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
    // The pattern is anchored at both ends, so two writes mixed into one line would fail it, and a
    // line split in two would change the line count.
    const QRegularExpression wholeLine(QStringLiteral(R"(^\[Mirvel\.capture\] INFO: thread \d line \d+$)"));
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threadCount * linesPerThread);
    for (const QString& line : lines)
        ASSERT_TRUE(wholeLine.match(line).hasMatch()) << line.toStdString();
}

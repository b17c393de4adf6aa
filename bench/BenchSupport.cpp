/*
 * Supplies the benchmark helpers. It points the XDG data, config and cache folders into a
 * temporary directory, and reads wall time, CPU time and memory. It also times repaints while
 * scrolling and generates text to fill meetings.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench {

PrivateHome::PrivateHome()
{
    qputenv("MIRVEL_TEST_ROOT", m_folder.path().toUtf8());
    // Each XDG variable gets its own subfolder of the temporary directory, named after the
    // variable.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, m_folder.path().toUtf8() + '/' + name);
    // A platform that is already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

double elapsedMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Combines seconds and nanoseconds into milliseconds: 2 s and 500 000 000 ns give 2500 ms.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

FrameTimes scrollThrough(QScrollBar& bar, QWidget& viewport, int step, std::size_t maxSteps)
{
    std::vector<double> frames;
    // Stops at the bar's maximum or after maxSteps frames, whichever comes first. Each frame is
    // one setValue plus a synchronous repaint.
    for (int value = 0; value <= bar.maximum() && frames.size() < maxSteps; value += step) {
        QElapsedTimer frame;
        frame.start();
        bar.setValue(value);
        viewport.repaint();
        frames.push_back(elapsedMilliseconds(frame));
    }
    // With no steps, every count and time is zero.
    if (frames.empty())
        return {};
    std::sort(frames.begin(), frames.end());
    // Nearest rank by truncation on the sorted times: 21 frames give median index 10 and
    // 95th-percentile index 19.
    const auto percentile = [&frames](double p) { return frames[std::size_t(p * double(frames.size() - 1))]; };
    return {frames.size(), percentile(0.5), percentile(0.95), frames.back()};
}

void printFrameTimes(const FrameTimes& frames, int step)
{
    std::printf("scrolling, %zu steps of %d px: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms per repaint\n",
                frames.steps, step, frames.median, frames.p95, frames.worst);
}

QString words(std::mt19937& random, int count)
{
    static const QStringList vocabulary{
        "we",      "should", "ship",    "the",     "release", "before",  "Friday", "because",
        "customers", "asked", "about",  "pricing", "roadmap", "budget",  "design", "review",
        "quarter", "growth", "support", "tickets", "backlog", "sprint",  "risk",   "deadline"};
    QString text;
    for (int index = 0; index < count; ++index) {
        if (index)
            text += QLatin1Char(' ');
        // Each word is drawn uniformly from the 24 entries.
        text += vocabulary[std::uniform_int_distribution<int>(0, int(vocabulary.size()) - 1)(random)];
    }
    return text;
}

QList<HugeText> hugeTexts()
{
    constexpr qsizetype megabyte = 1 << 20;
    // Each text is one megabyte in UTF-8; the emoji takes four bytes, so it is repeated a quarter
    // as many times.
    return {{"1 MB of 'a'", QString(megabyte, u'a')},
            {"1 MB of spaces", QString(megabyte, u' ')},
            {"1 MB of emoji", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(megabyte / 4)}};
}

}

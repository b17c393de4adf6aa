/*
 * Checks MemoryPressureMonitor's pure helpers and its signal path. parseMeminfo pulls MemAvailable
 * and MemTotal from meminfo text, and levelForAvailable turns the available share into an optional
 * level. simulate drives the pressure signal without any real memory pressure.
 */
#include "platform/MemoryPressureMonitor.h"

#include <QFile>

#include <gtest/gtest.h>

using Level = MemoryPressureMonitor::Level;

TEST(MemoryPressureMonitorTest, ReadsAvailableMemoryAndGradesIt)
{
    const QByteArray meminfo = "MemTotal:       16000000 kB\nMemFree:          200000 kB\nMemAvailable:    1500000 kB\n";
    EXPECT_EQ(MemoryPressureMonitor::parseMeminfo(meminfo), std::make_pair(qint64(1500000), qint64(16000000)));
    // Text without a MemAvailable line yields no pair, even when MemTotal is present.
    EXPECT_FALSE(MemoryPressureMonitor::parseMeminfo("MemTotal: 100 kB\n"));
    EXPECT_FALSE(MemoryPressureMonitor::parseMeminfo(""));

    // The grading boundaries out of a total of 10000 are: 1000 available (10%) gives no level, 999
    // is a warning, 500 is still a warning, and 499 is critical. A total of 0 gives no level
    // rather than a division by zero.
    const struct {
        qint64 available;
        qint64 total;
        std::optional<Level> level;
    } cases[] = {
        {5000, 10000, std::nullopt}, {1000, 10000, std::nullopt}, {999, 10000, Level::warning},
        {500, 10000, Level::warning}, {499, 10000, Level::critical}, {0, 10000, Level::critical},
        {10, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryPressureMonitor::levelForAvailable(c.available, c.total), c.level) << c.available;
}

TEST(MemoryPressureMonitorTest, StartsOnEitherSourceAndDeliversInjectedEvents)
{
    MemoryPressureMonitor monitor;
    std::vector<Level> received;
    QObject::connect(&monitor, &MemoryPressureMonitor::pressure, [&received](Level level) { received.push_back(level); });
    // The kernel's triggers where /proc/pressure exists, else polling.
    if (!QFile::exists(QStringLiteral("/proc/pressure/memory"))) {
        // Polling is checked only where the pressure file is missing; where it exists, either
        // source passes.
        EXPECT_EQ(monitor.source(), MemoryPressureMonitor::Source::availablePolling);
    }

    monitor.simulate(Level::warning);
    monitor.simulate(Level::critical);
    // Both levels are expected in order as soon as simulate returns, with no event loop run in
    // between.
    EXPECT_EQ(received, (std::vector{Level::warning, Level::critical}));
}

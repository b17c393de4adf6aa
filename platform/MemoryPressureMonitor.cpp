/*
 * Reports memory shortage through `pressure`, from one of two sources chosen once in the
 * constructor. It first sets up one kernel pressure-stall trigger per level, each watched by a
 * socket notifier that calls simulate. If any step fails, a timer instead reads /proc/meminfo
 * every 2 s, maps the available memory to a level and emits only when that level rises. The static
 * parsing and threshold helpers hold no state and can be called on their own.
 */
#include "platform/MemoryPressureMonitor.h"

#include <QFile>
#include <QSocketNotifier>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char* const pressureFile = "/proc/pressure/memory";
constexpr int pollMilliseconds = 2000;
}

// One open trigger: the kernel wakes the descriptor (as an exceptional
// condition) whenever the stall threshold was crossed in the window.
struct MemoryPressureMonitor::Trigger {
    int descriptor = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Trigger()
    {
        // The notifier goes before its descriptor is closed, so it never watches a closed
        // descriptor.
        notifier.reset();
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

MemoryPressureMonitor::MemoryPressureMonitor(QObject* parent) : QObject(parent)
{
    if (startPressureStallTriggers()) {
        m_source = Source::pressureStall;
        return;
    }
    // Triggers made before the failure are closed here, so kernel events and polling never both
    // emit.
    m_triggers.clear();
    connect(&m_poll, &QTimer::timeout, this, &MemoryPressureMonitor::pollAvailable);
    m_poll.start(pollMilliseconds);
}

MemoryPressureMonitor::~MemoryPressureMonitor() = default;

bool MemoryPressureMonitor::startPressureStallTriggers()
{
    const std::pair<Level, const char*> thresholds[] = {
        {Level::warning, "some 150000 2000000"},
        {Level::critical, "full 150000 2000000"},
    };
    for (const auto& [level, threshold] : thresholds) {
        auto trigger = std::make_unique<Trigger>();
        trigger->descriptor = ::open(pressureFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (trigger->descriptor < 0)
            return false;
        // The threshold is written with its terminating zero byte, and a short write counts as
        // failure.
        const size_t length = std::strlen(threshold) + 1;
        if (::write(trigger->descriptor, threshold, length) != static_cast<ssize_t>(length))
            return false;
        trigger->notifier = std::make_unique<QSocketNotifier>(trigger->descriptor, QSocketNotifier::Exception);
        // Each notifier emits its own level, so the two triggers report warning and critical
        // separately.
        connect(trigger->notifier.get(), &QSocketNotifier::activated, this, [this, level = level] { simulate(level); });
        m_triggers.push_back(std::move(trigger));
    }
    return true;
}

void MemoryPressureMonitor::simulate(Level level)
{
    emit pressure(level);
}

std::optional<MemoryPressureMonitor::Level> MemoryPressureMonitor::levelForAvailable(qint64 availableKiB,
                                                                                      qint64 totalKiB)
{
    if (totalKiB <= 0 || availableKiB < 0)
        return std::nullopt;
    // Multiplying avoids division. With 16,000,000 KiB total, 700,000 available gives 14,000,000,
    // below the total, so critical. 1,200,000 gives 24,000,000 for the 5 % test but 12,000,000 for
    // the 10 % test, so warning.
    if (availableKiB * 20 < totalKiB)
        return Level::critical;
    if (availableKiB * 10 < totalKiB)
        return Level::warning;
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> MemoryPressureMonitor::parseMeminfo(const QByteArray& text)
{
    std::optional<qint64> available;
    std::optional<qint64> total;
    for (const QByteArray& line : text.split('\n')) {
        // simplified collapses runs of spaces, so "MemTotal:   16303412 kB" splits into the name,
        // the number and the unit. Lines whose second field is not a number are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool number = false;
        const qint64 value = fields[1].toLongLong(&number);
        if (!number)
            continue;
        if (fields[0] == "MemAvailable:")
            available = value;
        else if (fields[0] == "MemTotal:")
            total = value;
    }
    if (!available || !total)
        return std::nullopt;
    return std::pair{*available, *total};
}

void MemoryPressureMonitor::pollAvailable()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return;
    const auto values = parseMeminfo(meminfo.readAll());
    if (!values)
        return;
    const std::optional<Level> level = levelForAvailable(values->first, values->second);
    // Emits when a level appears after none, or when warning becomes critical. An unchanged level,
    // or a fall from critical to warning, stays quiet, and a return to none lets the next warning
    // emit again.
    const bool rose =
        level && (!m_lastPolledLevel || (*level == Level::critical && *m_lastPolledLevel == Level::warning));
    m_lastPolledLevel = level;
    if (rose)
        simulate(*level);
}

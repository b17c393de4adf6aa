#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

// Tells the program when the system runs short of memory, so large models can
// be released. It uses the kernel's pressure-stall triggers on
// /proc/pressure/memory (warning: some tasks stalled 150 ms within 2 s;
// critical: all tasks stalled as long), and where they cannot be set up it
// polls MemAvailable every 2 s (warning below 10 % of memory, critical below
// 5 %, said once each time the level rises). Lives on the main thread, where
// `pressure` is emitted.
class MemoryPressureMonitor : public QObject {
    Q_OBJECT
public:
    enum class Level { warning, critical };
    enum class Source { pressureStall, availablePolling };

    explicit MemoryPressureMonitor(QObject* parent = nullptr);
    ~MemoryPressureMonitor() override;

    Source source() const { return m_source; }

    // Emits `pressure` as a kernel event would (tests, and the polling fallback).
    void simulate(Level level);

    // The level for that much available memory; nothing when there is enough.
    static std::optional<Level> levelForAvailable(qint64 availableKiB, qint64 totalKiB);
    // MemAvailable and MemTotal in KiB from the text of /proc/meminfo.
    static std::optional<std::pair<qint64, qint64>> parseMeminfo(const QByteArray& text);

signals:
    void pressure(MemoryPressureMonitor::Level level);

private:
    bool startPressureStallTriggers();
    void pollAvailable();

    Source m_source = Source::availablePolling;
    struct Trigger;
    std::vector<std::unique_ptr<Trigger>> m_triggers;
    QTimer m_poll;
    std::optional<Level> m_lastPolledLevel;
};

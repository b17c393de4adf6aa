/*
 * Routes the engines' log lines to one function the program hands in, with one mutex serialising
 * both the swap and every call.
 */
#include "engines/common/EngineLog.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace engines {
namespace {
std::mutex logMutex;

LogFunction& handedIn()
{
    static LogFunction function;
    return function;
}
} // namespace

LogFunction setLog(LogFunction log)
{
    const std::lock_guard lock(logMutex);
    return std::exchange(handedIn(), std::move(log));
}

void log(LogLevel level, std::string_view area, std::string_view line)
{
    const std::lock_guard lock(logMutex);
    // The function runs while the lock is held, so it must not call log or setLog itself, or the
    // thread deadlocks.
    if (handedIn())
        handedIn()(level, area, line);
}

LogFunction warningsToStandardError(std::string tool)
{
    return [tool = std::move(tool)](LogLevel level, std::string_view, std::string_view line) {
        if (level == LogLevel::warning)
            std::cerr << tool << ": " << line << "\n";
    };
}

} // namespace engines

/*
 * Writes the engines' kernel-set lines to the engine log: a warning for each set that fails its
 * check, and a line saying which set runs, with repeats of that line suppressed per area.
 */
#include "engines/common/KernelChoice.h"

#include "engines/common/EngineLog.h"

#include <map>
#include <mutex>

namespace kernelcheck {

void reportFailed(const Engine& engine, std::string_view failed, std::string_view differences, std::string_view next)
{
    engines::log(engines::LogLevel::warning, engine.area,
                 "the " + std::string(failed) + " " + std::string(engine.kernels)
                     + " kernels disagree with the portable ones (" + std::string(differences) + "); using "
                     + std::string(next) + " instead");
}

void reportRunning(const Engine& engine, std::string_view set, std::string_view refusal)
{
    const std::string running = "using the " + std::string(set) + " " + std::string(engine.kernels) + " kernels";
    const std::string line = refusal.empty() ? running : std::string(refusal) + "; " + running + " instead";
    static std::mutex reportedMutex;
    static std::map<std::string, std::string, std::less<>> reported; // the last line said, by area
    {
        const std::lock_guard lock(reportedMutex);
        // Keyed by area, so each engine repeats a line only once its set or refusal changes. The
        // lock is dropped before logging, so reportedMutex is never held while engines::log takes
        // its own mutex.
        std::string& last = reported[std::string(engine.area)];
        if (last == line)
            return;
        last = line;
    }
    engines::log(refusal.empty() ? engines::LogLevel::info : engines::LogLevel::warning, engine.area, line);
}

} // namespace kernelcheck

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What both engines share on the way from the kernel set they would like to one
// they trust, and what they say of it in the log (see EngineLog.h).
namespace kernelcheck {

// How an engine's lines name it.
struct Engine {
    std::string_view area;    // the log's: "llm", "whisper"
    std::string_view kernels; // the kind of kernels, as a sentence says it: "language-model"
};

// A warning: the set `failed` strays from the portable one by `differences`,
// so `next` is tried instead.
void reportFailed(const Engine& engine, std::string_view failed, std::string_view differences, std::string_view next);

// Says which set a model runs on, once until that changes: a process loads
// models many times over and runs them all on the same set. A `refusal` (why a
// faster set does not run) comes first and makes the line a warning.
void reportRunning(const Engine& engine, std::string_view set, std::string_view refusal = {});

// The first of `sets` (fastest first, the portable one last) that passes the
// load check: `differences(set)` says how far the set strays from the portable
// one, or nothing when it passes. Each set that fails costs one warning.
template <class Set, class Differences>
const Set& firstSound(std::span<const Set* const> sets, const Engine& engine, Differences differences)
{
    for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
        const std::optional<std::string> strayed = differences(*sets[i]);
        if (!strayed)
            return *sets[i];
        reportFailed(engine, sets[i]->name, *strayed, sets[i + 1]->name);
    }
    return *sets.back();
}

} // namespace kernelcheck

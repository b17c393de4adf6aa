// The path both engines take to a kernel set they trust, and what they say of
// it in the log the program hands them.
#include "engines/common/KernelChoice.h"
#include "support/EngineLogLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
using Line = EngineLogLines::Line;
using engines::LogLevel;

struct Set {
    const char* name;
    bool sound;
};

const kernelcheck::Engine engine{"test", "test-engine"};

std::optional<std::string> differences(const Set& set)
{
    return set.sound ? std::nullopt : std::optional<std::string>(std::string(set.name) + " strays");
}

// Each set that fails costs one warning naming the set tried next; the portable
// set at the end runs unchecked, as there is nothing to fall back to.
TEST(EngineKernelChoiceTest, FailingSetsArePassedOverOneWarningEach)
{
    const Set fastest{"fast", false}, middle{"middle", false}, portable{"portable", false};
    const Set* sets[] = {&fastest, &middle, &portable};
    const EngineLogLines log;
    EXPECT_EQ(&kernelcheck::firstSound(std::span<const Set* const>(sets), engine, differences), &portable);
    const std::vector<Line> want = {
        {LogLevel::warning, "test", "the fast test-engine kernels disagree with the portable ones (fast strays); using middle instead"},
        {LogLevel::warning, "test", "the middle test-engine kernels disagree with the portable ones (middle strays); using portable instead"},
    };
    EXPECT_EQ(log.lines(), want);

    const Set sound{"sound", true};
    const Set* soundFirst[] = {&sound, &portable};
    const EngineLogLines quiet;
    EXPECT_EQ(&kernelcheck::firstSound(std::span<const Set* const>(soundFirst), engine, differences), &sound);
    EXPECT_TRUE(quiet.lines().empty());
}

// A process loads models many times over: which set runs is said once, and
// again only when it changes; a refusal turns the line into a warning.
TEST(EngineKernelChoiceTest, TheSetThatRunsIsSaidOnceUntilItChanges)
{
    const EngineLogLines log;
    for (const char* set : {"fast", "fast", "portable", "portable", "fast"})
        kernelcheck::reportRunning(engine, set);
    kernelcheck::reportRunning(engine, "middle", "the fast set was refused");
    kernelcheck::reportRunning(engine, "middle", "the fast set was refused");
    kernelcheck::reportRunning({"other", "other-engine"}, "fast");
    const std::vector<Line> want = {
        {LogLevel::info, "test", "using the fast test-engine kernels"},
        {LogLevel::info, "test", "using the portable test-engine kernels"},
        {LogLevel::info, "test", "using the fast test-engine kernels"},
        {LogLevel::warning, "test", "the fast set was refused; using the middle test-engine kernels instead"},
        {LogLevel::info, "other", "using the fast other-engine kernels"},
    };
    EXPECT_EQ(log.lines(), want);
}
} // namespace

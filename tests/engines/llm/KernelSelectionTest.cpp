// Which kernel set the runtime picks, and what it says of the choice, where
// Linux refuses this process the AMX tiles: a stand-in answer, so this runs on
// any processor, AMX or not.
#include "engines/llm/Kernels.h"
#include "engines/llm/LlmError.h"
#include "support/EngineLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using engines::TilePermission;

std::string names(const std::vector<const llm::KernelSet*>& sets)
{
    std::string text;
    for (const llm::KernelSet* set : sets)
        text += (text.empty() ? "" : ", ") + std::string(set->name);
    return text;
}

// The runtime falls to the next set without the tiles, and the log says so once
// however many models load, naming the set that runs instead.
TEST(KernelSelectionTest, ARefusedAmxPermissionIsSaidOnceWithTheSetThatRuns)
{
    if (std::getenv(llm::kernelsVariable))
        GTEST_SKIP() << llm::kernelsVariable << " is set";
    const std::vector<const llm::KernelSet*> runnable = llm::runnableKernels(TilePermission::refused);
    EXPECT_EQ(std::count(runnable.begin(), runnable.end(), &llm::amxKernels), 0);
    const EngineLogLines log;
    for (int load = 0; load < 3; ++load)
        EXPECT_EQ(&llm::checkedKernels(TilePermission::refused), runnable.front());
    const std::vector<EngineLogLines::Line> want = {
        {engines::LogLevel::warning, "llm",
         "Linux refused this process the AMX tiles (arch_prctl); using the " + std::string(runnable.front()->name)
             + " language-model kernels instead"},
    };
    EXPECT_EQ(log.lines(), want);
}

// Asking for a set by name that cannot run fails the load, saying why: Linux
// refused the tiles, or the processor lacks the set.
TEST(KernelSelectionTest, AskingForASetThatCannotRunSaysWhy)
{
    struct Case {
        const char* wanted;
        TilePermission tiles;
        std::string why;
    };
    const Case cases[] = {
        {"amx", TilePermission::refused, ", but Linux refused this process the AMX tiles (arch_prctl)"},
        {"amx", TilePermission::absent, ", which this processor cannot run"},
        {"no-such-kernels", TilePermission::refused, ", which this processor cannot run"},
    };
    for (const Case& c : cases) {
        ::setenv(llm::kernelsVariable, c.wanted, 1);
        try {
            llm::checkedKernels(c.tiles);
            ADD_FAILURE() << c.wanted << " was not refused";
        } catch (const llm::LlmError& error) {
            EXPECT_EQ(std::string(error.what()), std::string(llm::kernelsVariable) + " asks for the kernels \""
                                                     + c.wanted + "\"" + c.why + "; it runs "
                                                     + names(llm::runnableKernels(c.tiles)) + ".");
        }
    }
    ::unsetenv(llm::kernelsVariable);
}
} // namespace

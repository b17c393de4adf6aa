// The engines' lines reach the program's own log, under the engine's area.
#include "app/EngineLines.h"

#include "engines/common/EngineLog.h"
#include "engines/llm/Kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// A processor whose AMX tiles Linux refused (a stand-in answer, so any
// processor will do): the program's log says so, with the set that runs.
TEST(EngineLinesTest, AKernelFallbackReachesTheProgramsLog)
{
    if (std::getenv(llm::kernelsVariable))
        GTEST_SKIP() << llm::kernelsVariable << " is set";
    logEngineLines();
    testing::internal::CaptureStdout();
    const llm::KernelSet& running = llm::checkedKernels(engines::TilePermission::refused);
    const std::string printed = testing::internal::GetCapturedStdout();
    engines::setLog({});
    EXPECT_EQ(printed, "[Mirvel.llm] Linux refused this process the AMX tiles (arch_prctl); using the "
                           + std::string(running.name) + " language-model kernels instead\n");
}
} // namespace

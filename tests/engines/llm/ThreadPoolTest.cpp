// Many short jobs of changing sizes back to back, as a forward pass hands them
// out: every part of every job runs exactly once, and only with its own job.
#include "engines/llm/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {
TEST(ThreadPoolTest, EveryPartOfEveryJobRunsOnceWithItsOwnJob)
{
    llm::ThreadPool pool(8);
    for (int job = 0; job < 20000; ++job) {
        const int parts = 1 + (job * 7919) % 61;
        std::vector<std::atomic<int>> calls(std::size_t(parts) + 8);
        pool.run(parts, [&](int part) {
            ASSERT_LT(part, parts) << "job " << job;
            calls[std::size_t(part)].fetch_add(1);
        });
        for (int part = 0; part < parts; ++part)
            ASSERT_EQ(calls[std::size_t(part)].load(), 1) << "job " << job << " part " << part;
    }
}
} // namespace

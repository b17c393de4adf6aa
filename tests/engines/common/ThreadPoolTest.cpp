// The pool hands out every part of every job exactly once, to that job only,
// splits ranges and blocks without gaps or overlaps, and brings a part's
// exception back to the caller.
#include "engines/common/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
// Many short jobs of changing sizes back to back, as a forward pass hands them out.
TEST(ThreadPoolTest, EveryPartOfEveryJobRunsOnceWithItsOwnJob)
{
    // Every job gets its own counters, which live only for one loop pass, so a part run after its
    // parallelFor returned, or run under another job, shows up as a wrong count.
    engines::ThreadPool pool(8);
    for (int job = 0; job < 20000; ++job) {
        // Part counts cycle through 1 to 61: job 0 gets 1 part, and job 1 gets 1 + 7919 % 61 = 51.
        const int parts = 1 + (job * 7919) % 61;
        // There are eight spare counters past the last part. Atomics cannot be moved, so the
        // vector is sized once, at construction.
        std::vector<std::atomic<int>> calls(std::size_t(parts) + 8);
        pool.parallelFor(parts, [&](int part) {
            // An assertion inside the lambda returns only from that call, but its failure is still
            // recorded against the test.
            ASSERT_LT(part, parts) << "job " << job;
            calls[std::size_t(part)].fetch_add(1);
        });
        // Each part index must have been handed out exactly once by the time parallelFor returned.
        for (int part = 0; part < parts; ++part)
            ASSERT_EQ(calls[std::size_t(part)].load(), 1) << "job " << job << " part " << part;
    }
}

// More parts than one job's claim counter holds are handed out in turns.
TEST(ThreadPoolTest, AJobOfMillionsOfPartsRunsEachOnce)
{
    engines::ThreadPool pool(4);
    const int parts = 3'000'001;
    // One-byte counters keep three million checks small. The one extra slot must stay zero.
    std::vector<std::atomic<unsigned char>> calls(std::size_t(parts) + 1);
    // Relaxed increments are enough, because the counts are read only after parallelFor has
    // returned.
    pool.parallelFor(parts, [&](int part) { calls[std::size_t(part)].fetch_add(1, std::memory_order_relaxed); });
    // The loop runs up to parts inclusive, so the spare slot is checked for zero.
    for (int part = 0; part <= parts; ++part)
        ASSERT_EQ(calls[std::size_t(part)].load(), part < parts ? 1 : 0) << part;
}

using Spans = std::set<std::pair<std::size_t, std::size_t>>;

// The spans must tile [0, total) in order, without gaps or overlaps.
void expectTiles(const Spans& spans, std::size_t total)
{
    // The set orders spans by begin, so each span must start where the previous one ended. For
    // example, {0,64},{64,65} tiles 65, while a gap or an empty span fails.
    std::size_t next = 0;
    for (const auto& [begin, end] : spans) {
        EXPECT_EQ(begin, next);
        EXPECT_LT(begin, end);
        next = end;
    }
    EXPECT_EQ(next, total);
}

TEST(ThreadPoolTest, RangesAndBlocksCoverEveryItemOnce)
{
    struct Case {
        std::size_t total;
        std::size_t grain;
    };
    // The cases cover an empty total, totals below, at and just above one grain, a grain of 1, a
    // large total that is not a multiple of its grain, and a grain of 0.
    const Case cases[] = {{0, 4}, {1, 64}, {63, 64}, {64, 64}, {65, 64}, {1000, 1}, {100'003, 4096}, {7, 0}};
    for (int threads : {1, 3, 8}) {
        engines::ThreadPool pool(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << c.total << " by " << c.grain);
            std::mutex lock;
            Spans ranges, blocks;
            // A grain of 0 is given only to parallelBlocks; parallelRanges is not called with it.
            if (c.grain > 0) {
                pool.parallelRanges(c.total, c.grain, [&](std::size_t begin, std::size_t end) {
                    // Every range must start on a multiple of the grain.
                    EXPECT_EQ(begin % c.grain, 0u);
                    const std::lock_guard guard(lock);
                    ranges.emplace(begin, end);
                });
                expectTiles(ranges, c.total);
                // Whatever the total, there are at most four ranges per thread.
                EXPECT_LE(ranges.size(), std::size_t(4 * threads));
            }
            pool.parallelBlocks(c.total, c.grain, [&](std::size_t begin, std::size_t end) {
                const std::lock_guard guard(lock);
                blocks.emplace(begin, end);
            });
            expectTiles(blocks, c.total);
            // Blocks are the grain's size except the last, and a grain of 0 counts as 1. So
            // 100'003 items by 4096 give 25 blocks, and 7 items by 0 give 7 blocks.
            const std::size_t blockSize = std::max<std::size_t>(c.grain, 1);
            EXPECT_EQ(blocks.size(), (c.total + blockSize - 1) / blockSize);
        }
    }
}

TEST(ThreadPoolTest, AThrowingPartReachesTheCallerAfterTheOthersRan)
{
    for (int threads : {1, 4}) {
        engines::ThreadPool pool(threads);
        std::atomic<int> ran{0};
        // Parts 5, 21, 37 and 53 throw, and the caller must see a runtime_error.
        EXPECT_THROW(pool.parallelFor(64,
                                      [&](int part) {
                                          ran.fetch_add(1);
                                          if (part % 16 == 5)
                                              throw std::runtime_error("part failed");
                                      }),
                     std::runtime_error);
        // All 64 parts still ran, the throwing ones included.
        EXPECT_EQ(ran.load(), 64) << threads << " threads";
        // The failure is not carried into the next job.
        std::atomic<int> next{0};
        pool.parallelFor(64, [&](int) { next.fetch_add(1); });
        EXPECT_EQ(next.load(), 64);
    }
}

TEST(ThreadPoolTest, ResizingChangesTheThreadsThatTakePart)
{
    engines::ThreadPool pool(1);
    EXPECT_EQ(pool.size(), 1);
    for (int threads : {4, 2, 1, 6}) {
        // The same pool object is grown, shrunk, brought to one thread and grown again.
        pool.resize(threads);
        EXPECT_EQ(pool.size(), threads);
        std::mutex lock;
        std::set<std::thread::id> seen;
        std::atomic<int> calls{0};
        for (int job = 0; job < 200; ++job) {
            pool.parallelFor(threads * 8, [&](int) {
                calls.fetch_add(1);
                const std::lock_guard guard(lock);
                seen.insert(std::this_thread::get_id());
            });
        }
        EXPECT_EQ(calls.load(), 200 * threads * 8);
        // The distinct thread ids that ran parts never exceed the new size.
        EXPECT_LE(seen.size(), std::size_t(threads));
    }
}
} // namespace

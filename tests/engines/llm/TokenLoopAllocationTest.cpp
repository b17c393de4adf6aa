// Decoding a token allocates nothing: a longer generation makes exactly as many
// heap allocations as a shorter one. Counts every allocation of the process
// while a generation runs, worker threads included.
#include "TinyModels.h"

#include "engines/llm/LlmModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {
long allocationsToGenerate(llm::Model& model, int tokens)
{
    llm::GenerationSettings settings;
    settings.maxTokens = tokens;
    allocations = 0;
    counting = true;
    const std::vector<int> generated = model.generate({104, 101, 108, 108, 111}, settings);
    counting = false;
    EXPECT_EQ(int(generated.size()), tokens) << "the model stopped early; pick another prompt";
    return allocations;
}

TEST(TokenLoopAllocationTest, DecodingMoreTokensAllocatesNothingMore)
{
    const auto model = llm::Model::load(TinyModels::write(false, 3), 3);
    const long few = allocationsToGenerate(*model, 2);
    EXPECT_GT(few, 0) << "the counter sees no allocation at all"; // the cache and scratch are allocated
    EXPECT_EQ(allocationsToGenerate(*model, 20), few);
}
} // namespace

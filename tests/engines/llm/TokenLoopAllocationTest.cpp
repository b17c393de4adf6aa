// Decoding a token allocates nothing: a longer generation makes exactly as many
// heap allocations as a shorter one. Counts every allocation of the process
// while a generation runs, worker threads included.
#include "TinyModels.h"

#include "engines/llm/LlmModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Set only around one generation, so allocations made while loading the model or running gtest are
// not counted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

// Every replaceable form is replaced, so each allocation is counted and every
// pointer is freed by the allocator that made it (a sanitizer checks the pairs).
namespace {
// Shared by every replaced operator new. It counts while counting is on and turns a zero-byte
// request into one byte so each new gets its own pointer. Over-aligned requests go to
// aligned_alloc, whose size must be a multiple of the alignment: 100 bytes at 64 rounds up to 128.
void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    size = size ? size : 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// The throwing forms report failure with bad_alloc; the nothrow forms below return allocate's null
// as it is.
void* allocateOrThrow(std::size_t size, std::size_t alignment = alignof(std::max_align_t))
{
    if (void* memory = allocate(size, alignment))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, std::size_t(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, std::size_t(alignment)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(alignment));
}

// Every delete form uses free, which releases blocks from both malloc and aligned_alloc, so each
// pointer goes back to the allocator that made it.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {
// Resets the counter, counts during one generate call with a fixed five-token prompt, and returns
// the total.
long allocationsToGenerate(llm::Model& model, int tokens)
{
    llm::GenerationSettings settings;
    settings.maxTokens = tokens;
    allocations = 0;
    counting = true;
    // The count covers all of generate, prompt included, so equal totals for 2 and 20 tokens mean
    // the 18 extra decode steps allocate nothing.
    const std::vector<int> generated = model.generate({104, 101, 108, 108, 111}, settings);
    counting = false;
    // If generation ended early, the two runs would decode different numbers of tokens and the
    // equal counts would prove nothing.
    EXPECT_EQ(int(generated.size()), tokens) << "the model stopped early; pick another prompt";
    return allocations;
}

TEST(TokenLoopAllocationTest, DecodingMoreTokensAllocatesNothingMore)
{
    // The model is written to a fresh folder with untied embeddings and seed 3, and loaded before
    // any counting starts.
    const auto model = llm::Model::load(TinyModels::write(false, 3), 3);
    const long few = allocationsToGenerate(*model, 2);
    EXPECT_GT(few, 0) << "the counter sees no allocation at all"; // the cache and scratch are allocated
    EXPECT_EQ(allocationsToGenerate(*model, 20), few);
}
} // namespace

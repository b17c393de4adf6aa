#include "engines/whisper/ThreadPool.h"

#include <algorithm>

namespace whisper {
namespace {

constexpr int spinRounds = 4000;  // tens of microseconds: covers the gap between one step's jobs
constexpr std::uint64_t fieldMask = (1u << 20) - 1;
constexpr int maxCount = static_cast<int>(fieldMask);

std::uint64_t generationOf(std::uint64_t state) { return state >> 40; }
int countOf(std::uint64_t state) { return static_cast<int>((state >> 20) & fieldMask); }
int indexOf(std::uint64_t state) { return static_cast<int>(state & fieldMask); }

void pause()
{
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}

ThreadPool::ThreadPool(int threads) { start(threads); }

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::resize(int threads)
{
    stop();
    start(threads);
}

void ThreadPool::start(int threads)
{
    stopping_ = false;
    const std::uint64_t generation = generationOf(state_.load());
    for (int i = 1; i < std::max(threads, 1); ++i)
        workers_.emplace_back([this, generation] { workerLoop(generation); });
}

void ThreadPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void ThreadPool::runClaims(std::uint64_t generation)
{
    std::uint64_t state = state_.load(std::memory_order_acquire);
    for (;;) {
        if (generationOf(state) != generation || indexOf(state) >= countOf(state))
            return;
        if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
            continue;
        (*body_)(indexOf(state));
        done_.fetch_add(1, std::memory_order_acq_rel);
        state = state_.load(std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop(std::uint64_t seen)
{
    for (;;) {
        for (int spins = 0; spins < spinRounds && generationOf(state_.load()) == seen && !stopping_; ++spins)
            pause();
        if (generationOf(state_.load()) == seen) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generationOf(state_.load()) != seen; });
        }
        if (stopping_)
            return;
        seen = generationOf(state_.load());
        runClaims(seen);
    }
}

void ThreadPool::parallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            body(i);
        return;
    }
    for (int first = 0; first < count; first += maxCount) {  // never more indices than the field holds
        const int part = std::min(maxCount, count - first);
        const std::function<void(int)> shifted = [&](int i) { body(first + i); };
        body_ = first == 0 && part == count ? &body : &shifted;
        done_.store(0);
        const std::uint64_t generation = (generationOf(state_.load()) + 1) & ((1u << 24) - 1);
        {
            std::lock_guard lock(mutex_);
            state_.store(generation << 40 | static_cast<std::uint64_t>(part) << 20);
        }
        wake_.notify_all();
        runClaims(generation);
        for (int spins = 0; done_.load(std::memory_order_acquire) < part; ++spins) {
            if (spins < spinRounds)
                pause();
            else
                std::this_thread::yield();
        }
    }
}

void ThreadPool::parallelRanges(std::size_t total, std::size_t grain,
                                const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t units = (total + grain - 1) / grain;
    const std::size_t parts = std::min<std::size_t>(units, static_cast<std::size_t>(size()) * 4);
    if (parts == 0)
        return;
    parallelFor(static_cast<int>(parts), [&](int part) {
        const std::size_t begin = units * part / parts * grain;
        const std::size_t end = std::min(total, units * (part + 1) / parts * grain);
        if (begin < end)
            body(begin, end);
    });
}

}

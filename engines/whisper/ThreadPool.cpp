#include "engines/whisper/ThreadPool.h"

#include <algorithm>

namespace whisper {
namespace {
constexpr int spinRounds = 4000;  // tens of microseconds: covers the gap between one step's jobs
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
    const std::uint64_t current = generation_.load();
    for (int i = 1; i < std::max(threads, 1); ++i) workers_.emplace_back([this, current] { workerLoop(current); });
}

void ThreadPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
}

void ThreadPool::runIndices()
{
    for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) (*body_)(i);
}

void ThreadPool::workerLoop(std::uint64_t seen)
{
    for (;;) {
        int spins = 0;
        while (generation_.load(std::memory_order_acquire) == seen && spins < spinRounds) {
            ++spins;
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        if (generation_.load(std::memory_order_acquire) == seen) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return generation_.load() != seen; });
        }
        seen = generation_.load(std::memory_order_acquire);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        runIndices();
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::parallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        count_ = count;
        next_.store(0);
        pending_.store(static_cast<int>(workers_.size()));
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_all();
    runIndices();
    while (pending_.load(std::memory_order_acquire) != 0) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

void ThreadPool::parallelRanges(std::size_t total, std::size_t grain,
                                                                const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t units = (total + grain - 1) / grain;
    const std::size_t parts = std::min<std::size_t>(units, static_cast<std::size_t>(size()) * 4);
    if (parts == 0) return;
    parallelFor(static_cast<int>(parts), [&](int part) {
        const std::size_t begin = units * part / parts * grain;
        const std::size_t end = std::min(total, units * (part + 1) / parts * grain);
        if (begin < end) body(begin, end);
    });
}

}

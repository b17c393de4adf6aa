/*
 * Runs indexed jobs on the caller plus a set of workers, coordinated through one packed atomic
 * word. run publishes a job by bumping the generation in state_, every thread then claims indices
 * by compare-exchange in runClaims, and done_ counts finished calls until the caller has seen them
 * all. Workers spin on the generation before sleeping on wake_; stop wakes and joins them.
 */
#include "engines/whisper/ThreadPool.h"

#include <algorithm>

namespace whisper {
namespace {

constexpr int spinRounds = 4000;  // tens of microseconds: covers the gap between one step's jobs
// Count and next index are both 20-bit fields, so one publication covers at most 1048575 indices.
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
    // Workers start out having seen the current generation, so they wait for the next run instead
    // of claiming the last one.
    const std::uint64_t generation = generationOf(state_.load());
    // The calling thread is the first of `threads`, so threads - 1 workers are started, and any
    // value below 2 starts none.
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
        // A claim adds 1 to the index field. The exchange fails if another thread claimed first or
        // a new run replaced the state, and the loop then rechecks the refreshed value.
        if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
            continue;
        job_.call(job_.object, indexOf(state));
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
            // run stores the new state under mutex_, so this predicate cannot miss a publication
            // between its check and the wait.
            wake_.wait(lock, [&] { return stopping_ || generationOf(state_.load()) != seen; });
        }
        if (stopping_)
            return;
        seen = generationOf(state_.load());
        runClaims(seen);
    }
}

void ThreadPool::run(int count, Job job)
{
    if (count <= 0)
        return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            job.call(job.object, i);
        return;
    }
    // A count of 2500000 runs as three publications of 1048575, 1048575 and 402850 indices, each
    // offset by `first` through `shifted`.
    for (int first = 0; first < count; first += maxCount) {  // never more indices than the field holds
        const int part = std::min(maxCount, count - first);
        const auto shifted = [&](int i) { job.call(job.object, first + i); };
        job_ = first == 0 && part == count
                   ? job
                   : Job{const_cast<void*>(static_cast<const void*>(&shifted)),
                         [](void* object, int i) { (*static_cast<const decltype(shifted)*>(object))(i); }};
        // done_ is cleared before the new state is published, so no completion of this part can be
        // lost to the reset.
        done_.store(0);
        const std::uint64_t generation = (generationOf(state_.load()) + 1) & ((1u << 24) - 1);
        {
            std::lock_guard lock(mutex_);
            state_.store(generation << 40 | static_cast<std::uint64_t>(part) << 20);
        }
        wake_.notify_all();
        runClaims(generation);
        // Waiting for every index keeps job_ and shifted alive until the last call returns, before
        // the next part or the caller reuses them.
        for (int spins = 0; done_.load(std::memory_order_acquire) < part; ++spins) {
            if (spins < spinRounds)
                pause();
            else
                std::this_thread::yield();
        }
    }
}

}

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// A fixed set of worker threads for the engine's products, elementwise work and
// attention heads. parallelFor() is called from one thread at a time and blocks
// until every index is done. The caller claims indices too and never waits for a
// worker that has not started, so a worker the OS has not scheduled (the machine
// may be busy) delays nothing. Workers spin briefly before sleeping, because one
// decoder step issues dozens of short jobs.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    void resize(int threads);
    void parallelFor(int count, const std::function<void(int)>& body);
    // Splits [0, total) into a few ranges per thread, each a multiple of `grain`.
    void parallelRanges(std::size_t total, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

private:
    void start(int threads);
    void stop();
    void workerLoop(std::uint64_t generation);
    void runClaims(std::uint64_t generation);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // generation (24 bits) | count (20 bits) | next index (20 bits): an index is
    // claimed only while its job is current, so a late worker never runs a stale job.
    std::atomic<std::uint64_t> state_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stopping_{false};
    const std::function<void(int)>* body_ = nullptr;
};

}

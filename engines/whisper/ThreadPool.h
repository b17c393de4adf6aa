#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// A fixed set of worker threads for the engine's elementwise and per-head work.
// parallelFor() is called from one thread at a time and blocks until every index is
// done; the caller works too. Workers spin briefly before sleeping, because one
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
    // Splits [0, total) into about one range per thread, each a multiple of `grain`.
    void parallelRanges(std::size_t total, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

private:
    void start(int threads);
    void stop();
    void workerLoop(std::uint64_t seen);
    void runIndices();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> next_{0};
    std::atomic<int> pending_{0};
    int count_ = 0;
    const std::function<void(int)>* body_ = nullptr;
    bool stopping_ = false;
};

}

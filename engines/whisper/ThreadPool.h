#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <thread>
#include <type_traits>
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
    // Calls body(i) for i in [0, count). Takes any callable by reference: no
    // allocation, since decoder steps run this dozens of times per token.
    template <class Body>
    void parallelFor(int count, Body&& body)
    {
        run(count, {&body, [](void* object, int i) { (*static_cast<std::remove_reference_t<Body>*>(object))(i); }});
    }

    // body(begin, end) over a few ranges per thread of [0, total), each a multiple of `grain`.
    template <class Body>
    void parallelRanges(std::size_t total, std::size_t grain, Body&& body)
    {
        const std::size_t units = (total + grain - 1) / grain;
        const std::size_t parts = std::min<std::size_t>(units, static_cast<std::size_t>(size()) * 4);
        parallelFor(static_cast<int>(parts), [&](int part) {
            const std::size_t begin = units * part / parts * grain;
            const std::size_t end = std::min(total, units * (part + 1) / parts * grain);
            if (begin < end)
                body(begin, end);
        });
    }

private:
    struct Job {
        void* object;
        void (*call)(void*, int);
    };

    void run(int count, Job job);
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
    Job job_{};
};

}

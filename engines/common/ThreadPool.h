#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace engines {

// A fixed set of worker threads that split one job at a time with the calling
// thread: the engines' products, attention heads and frame blocks. The jobs are
// called from one thread at a time (each engine serialises its passes) and block
// until every part is done. Parts are claimed as threads arrive, so a worker the
// busy machine has not scheduled yet delays nothing. Workers spin briefly
// between jobs, since one token or decoder step hands out dozens to hundreds of
// short jobs, and then sleep. Handing out a job allocates nothing. When parts
// throw, the others still run and the first exception is rethrown to the caller.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The calling thread counts as one.
    int size() const { return int(m_workers.size()) + 1; }
    // Not while a job runs.
    void resize(int threads);

    // body(i) for each i in [0, count).
    template <typename Body>
    void parallelFor(int count, Body&& body)
    {
        run(count, [](void* context, int i) { (*static_cast<std::remove_reference_t<Body>*>(context))(i); },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

    // body(begin, end) over a few ranges per thread of [0, total), each but the
    // last a multiple of `grain`.
    template <typename Body>
    void parallelRanges(std::size_t total, std::size_t grain, Body&& body)
    {
        const std::size_t units = (total + grain - 1) / grain;
        const std::size_t parts = std::min<std::size_t>(units, std::size_t(size()) * 4);
        parallelFor(int(parts), [&](int part) {
            const std::size_t begin = units * std::size_t(part) / parts * grain;
            const std::size_t end = std::min(total, units * std::size_t(part + 1) / parts * grain);
            if (begin < end)
                body(begin, end);
        });
    }

    // body(begin, end) over [0, count) in blocks of `blockSize` items. The blocks
    // do not depend on the thread count, so work that keeps one result per block
    // gives the same answer on any machine.
    template <typename Body>
    void parallelBlocks(std::size_t count, std::size_t blockSize, Body&& body)
    {
        blockSize = std::max<std::size_t>(blockSize, 1);
        const std::size_t blocks = (count + blockSize - 1) / blockSize;
        parallelFor(int(blocks), [&](int block) {
            const std::size_t begin = std::size_t(block) * blockSize;
            body(begin, std::min(count, begin + blockSize));
        });
    }

private:
    using Call = void (*)(void* context, int part);
    void run(int count, Call call, void* context);
    void runOnce(int count, Call call, void* context);
    void start(int threads);
    void stop();
    void work(std::uint32_t seen);
    void takeParts();
    void callCatching(Call call, void* context, int part);

    std::vector<std::thread> m_workers;
    // The job: stored before it is published and unchanged while it has unclaimed parts.
    std::atomic<Call> m_call{nullptr};
    std::atomic<void*> m_context{nullptr};
    // The job's number (24 bits), its part count and its next unclaimed part (20
    // bits each) in one word, so a thread claims a part only of the job whose
    // count it checked.
    std::atomic<std::uint64_t> m_claims{0};
    std::atomic<std::uint32_t> m_done{0};
    std::atomic<std::uint32_t> m_published{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_failureLock;
    std::exception_ptr m_failure;
};

} // namespace engines

#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <vector>

namespace llm {

// A fixed set of worker threads that split one job at a time with the calling
// thread. run() is not reentrant and must be called from one thread at a time
// (the model serialises its forward passes, so only one caller exists). Parts are
// claimed as threads arrive and run() returns when every part is done, so a
// worker the busy machine has not scheduled yet delays nothing. Workers spin
// briefly between jobs, since a token's forward pass hands out hundreds of small
// jobs, and then sleep. An exception thrown by a job terminates the program: jobs
// are arithmetic on checked buffers and do not throw.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    // Calls job(part) once for each part in [0, parts) across all threads and
    // returns when every call has returned. Takes the job by reference, so
    // handing out work allocates nothing.
    template <typename Job>
    void run(int parts, Job&& job)
    {
        runErased(parts, [](void* context, int part) { (*static_cast<std::remove_reference_t<Job>*>(context))(part); },
                  const_cast<void*>(static_cast<const void*>(&job)));
    }

private:
    using Trampoline = void (*)(void* context, int part);
    void runErased(int parts, Trampoline call, void* context);
    void work();
    void takeParts();

    std::vector<std::thread> m_workers;
    // The job: stored before it is published and unchanged while it has unclaimed parts.
    std::atomic<Trampoline> m_call{nullptr};
    std::atomic<void*> m_context{nullptr};
    // The job's number (16 bits), its part count and its next unclaimed part (24
    // bits each) in one word, so a thread claims a part only of the job whose
    // count it checked.
    std::atomic<std::uint64_t> m_claims{0};
    std::atomic<std::uint32_t> m_done{0};
    std::atomic<std::uint32_t> m_published{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace llm

/*
 * Workers and the calling thread share one job through atomics. runOnce stores the call and
 * context, packs a new job number, the part count and a next-part index of zero into m_claims,
 * then bumps m_published to wake the workers. Each thread claims parts in takeParts by
 * compare-exchange on m_claims and counts finished parts in m_done, and the caller waits until
 * m_done reaches the part count. Workers spin on m_published before blocking on it. stop raises
 * m_stopping and bumps m_published so every worker wakes and returns. Exceptions from parts are
 * kept under m_failureLock and rethrown by run.
 */
#include "engines/common/ThreadPool.h"

#include <utility>

namespace engines {
namespace {
// Some tens of microseconds: enough to bridge the gap between two jobs of one
// token or decoder step, short enough to give the core back soon when other
// programs want it.
constexpr int spinsBeforeSleeping = 4000;
// The caller waiting for straggling parts spins this many times and then yields rather than
// blocking.
constexpr int spinsBeforeYielding = 4000;

// Each of the part count and the next-part index gets a 20-bit field, so one job holds at most
// 1,048,575 parts.
constexpr std::uint64_t fieldMask = (std::uint64_t(1) << 20) - 1;
constexpr int maxParts = int(fieldMask);

// The job number sits in bits 40 to 63.
std::uint64_t jobOf(std::uint64_t claims)
{
    return claims >> 40;
}
int countOf(std::uint64_t claims)
{
    return int((claims >> 20) & fieldMask);
}
int nextOf(std::uint64_t claims)
{
    return int(claims & fieldMask);
}

// A spin-wait hint on x86-64; elsewhere the spin loops simply busy-wait.
inline void pause()
{
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}
} // namespace

ThreadPool::ThreadPool(int threads)
{
    start(threads);
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::resize(int threads)
{
    stop();
    start(threads);
}

void ThreadPool::start(int threads)
{
    m_stopping.store(false);
    // Workers start from the current counter, so the bump made by a previous stop is not taken for
    // a new job.
    const std::uint32_t seen = m_published.load();
    // Starts at 1 because the calling thread is the pool's other member; one or fewer threads
    // gives no workers.
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, seen] { work(seen); });
}

void ThreadPool::stop()
{
    m_stopping.store(true);
    // A change of the counter is what wakes the workers; they then see m_stopping and return.
    m_published.fetch_add(1);
    m_published.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

void ThreadPool::callCatching(Call call, void* context, int part)
{
    try {
        call(context, part);
    } catch (...) {
        const std::lock_guard lock(m_failureLock);
        // Only the first exception is kept; m_failed lets run check for one without taking the
        // lock.
        if (!m_failure)
            m_failure = std::current_exception();
        m_failed.store(true, std::memory_order_relaxed);
    }
}

void ThreadPool::takeParts()
{
    std::uint64_t claims = m_claims.load(std::memory_order_acquire);
    for (;;) {
        const int next = nextOf(claims);
        // All parts are claimed, or no job has been published yet (count 0).
        if (next >= countOf(claims))
            return;
        // While this part is unclaimed the job cannot finish, so these still
        // belong to it whenever the claim below succeeds.
        const Call call = m_call.load(std::memory_order_relaxed);
        void* const context = m_context.load(std::memory_order_relaxed);
        // Adding 1 raises only the next-part field, since next is below count. A new job changes
        // the job number, so a claim computed from a stale word fails and is retried with the
        // fresh value.
        if (!m_claims.compare_exchange_weak(claims, claims + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        callCatching(call, context, next);
        // Release pairs with the caller's acquire load of m_done, so the part's writes are visible
        // once run returns.
        m_done.fetch_add(1, std::memory_order_release);
        claims = m_claims.load(std::memory_order_acquire);
    }
}

void ThreadPool::work(std::uint32_t seen)
{
    for (;;) {
        int spins = 0;
        std::uint32_t now = m_published.load(std::memory_order_acquire);
        while (now == seen) {
            if (++spins < spinsBeforeSleeping)
                pause();
            else
                m_published.wait(seen, std::memory_order_acquire);
            now = m_published.load(std::memory_order_acquire);
        }
        seen = now;
        // Checked after each wake, because stop wakes workers by bumping the same counter.
        if (m_stopping.load())
            return;
        takeParts();
    }
}

void ThreadPool::run(int count, Call call, void* context)
{
    if (count <= 0)
        return;
    m_failed.store(false, std::memory_order_relaxed);
    // With no workers or a single part, every part runs inline on the caller.
    if (m_workers.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            callCatching(call, context, i);
    } else {
        // For example, 2,000,000 parts run as one job of 1,048,575 and then one of 951,425, whose
        // indices are offset by first.
        for (int first = 0; first < count; first += maxParts) { // never more parts than the field holds
            const int parts = std::min(maxParts, count - first);
            if (first == 0 && parts == count) {
                runOnce(parts, call, context);
                continue;
            }
            // Lives on the caller's stack; runOnce does not return until every part is done, so
            // the pointer stays valid.
            auto shifted = [&](int i) { call(context, first + i); };
            runOnce(
                parts, [](void* inner, int i) { (*static_cast<decltype(shifted)*>(inner))(i); }, &shifted);
        }
    }
    if (m_failed.load(std::memory_order_relaxed)) {
        std::exception_ptr failure;
        {
            const std::lock_guard lock(m_failureLock);
            failure = std::exchange(m_failure, nullptr);
        }
        // m_failure is cleared first, so the next run starts without a stale exception.
        std::rethrow_exception(failure);
    }
}

void ThreadPool::runOnce(int parts, Call call, void* context)
{
    m_call.store(call, std::memory_order_relaxed);
    m_context.store(context, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    // The job number wraps at 24 bits, so job 16,777,215 is followed by job 0.
    const std::uint64_t job = (jobOf(m_claims.load(std::memory_order_relaxed)) + 1) & ((1u << 24) - 1);
    m_claims.store(job << 40 | std::uint64_t(parts) << 20, std::memory_order_release);
    m_published.fetch_add(1, std::memory_order_release);
    m_published.notify_all();
    takeParts();
    // Parts still running belong to workers; when the machine is busy they may be
    // waiting for a core, so stop spinning soon.
    for (int spins = 0; m_done.load(std::memory_order_acquire) != std::uint32_t(parts); ++spins) {
        if (spins < spinsBeforeYielding)
            pause();
        else
            std::this_thread::yield();
    }
}

} // namespace engines

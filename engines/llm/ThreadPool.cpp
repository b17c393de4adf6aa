#include "engines/llm/ThreadPool.h"

#include <immintrin.h>

namespace llm {
namespace {
// A pause takes up to 140 cycles on recent Intel cores: this spins for some tens
// of microseconds, enough to bridge the gap between two jobs of one token, and
// then gives the core back, which matters when other programs want it too.
constexpr int spinsBeforeYielding = 400;
} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool()
{
    m_stopping.store(true);
    m_published.fetch_add(1);
    m_published.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::takeParts()
{
    for (;;) {
        std::uint64_t claims = m_claims.load(std::memory_order_acquire);
        const std::uint32_t parts = std::uint32_t(claims >> 24) & 0xffffff;
        const std::uint32_t next = std::uint32_t(claims) & 0xffffff;
        if (next >= parts)
            return;
        // While this part is unclaimed the job cannot finish, so these still
        // belong to it whenever the claim below succeeds.
        const Trampoline call = m_call.load(std::memory_order_relaxed);
        void* const context = m_context.load(std::memory_order_relaxed);
        if (!m_claims.compare_exchange_weak(claims, claims + 1, std::memory_order_acq_rel))
            continue;
        call(context, int(next));
        m_done.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::runErased(int parts, Trampoline call, void* context)
{
    if (m_workers.empty() || parts <= 1) {
        for (int part = 0; part < parts; ++part)
            call(context, part);
        return;
    }
    m_call.store(call, std::memory_order_relaxed);
    m_context.store(context, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    const std::uint64_t job = ((m_claims.load(std::memory_order_relaxed) >> 48) + 1) & 0xffff;
    m_claims.store(job << 48 | std::uint64_t(parts) << 24, std::memory_order_release);
    m_published.fetch_add(1, std::memory_order_release);
    m_published.notify_all();
    takeParts();
    // Parts still running belong to workers; when the machine is busy they may be
    // waiting for a core, so stop spinning soon.
    for (int spins = 0; m_done.load(std::memory_order_acquire) != std::uint32_t(parts); ++spins) {
        if (spins < spinsBeforeYielding)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::work()
{
    std::uint32_t seen = 0;
    for (;;) {
        int spins = 0;
        std::uint32_t now = m_published.load(std::memory_order_acquire);
        while (now == seen) {
            if (++spins < spinsBeforeYielding)
                _mm_pause();
            else
                m_published.wait(seen, std::memory_order_acquire);
            now = m_published.load(std::memory_order_acquire);
        }
        seen = now;
        if (m_stopping.load())
            return;
        takeParts();
    }
}

} // namespace llm

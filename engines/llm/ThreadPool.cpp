#include "engines/llm/ThreadPool.h"

#include <immintrin.h>

namespace llm {
namespace {
// About 50 µs of spinning: enough to bridge the gap between two jobs of one token.
constexpr int spinsBeforeSleep = 20000;
} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, i] { work(i); });
}

ThreadPool::~ThreadPool()
{
    m_stopping.store(true);
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::takeParts()
{
    for (int part = m_nextPart.fetch_add(1); part < m_parts; part = m_nextPart.fetch_add(1))
        m_call(m_context, part);
}

void ThreadPool::runErased(int parts, Trampoline call, void* context)
{
    if (m_workers.empty() || parts <= 1) {
        for (int part = 0; part < parts; ++part)
            call(context, part);
        return;
    }
    m_call = call;
    m_context = context;
    m_parts = parts;
    m_nextPart.store(0);
    m_busy.store(int(m_workers.size()));
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    takeParts();
    while (m_busy.load(std::memory_order_acquire) != 0)
        _mm_pause();
}

void ThreadPool::work(int)
{
    unsigned seen = 0;
    for (;;) {
        int spins = 0;
        unsigned now = m_generation.load(std::memory_order_acquire);
        while (now == seen) {
            if (++spins < spinsBeforeSleep) {
                _mm_pause();
            } else {
                m_generation.wait(seen, std::memory_order_acquire);
            }
            now = m_generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (m_stopping.load())
            return;
        takeParts();
        m_busy.fetch_sub(1, std::memory_order_release);
    }
}

} // namespace llm

#include "platform/media/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label)), m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::size_t SerialQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size() + m_running;
}

void SerialQueue::run()
{
    pthread_setname_np(pthread_self(), m_label.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = 1;
        lock.unlock();
        task();
        lock.lock();
        m_running = 0;
    }
}

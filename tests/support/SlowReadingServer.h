#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <thread>

// An HTTP server on 127.0.0.1 that takes one request and reads its body no
// faster than `bytesPerSecond`, through a small receive buffer, as a slow
// uplink delivers an upload; then answers 200 with `reply` in chunked pieces.
// Counts the body bytes it has read, for comparing with what a client reports.
class SlowReadingServer {
public:
    SlowReadingServer(std::size_t bytesPerSecond, QByteArray reply);
    ~SlowReadingServer();
    SlowReadingServer(const SlowReadingServer&) = delete;
    SlowReadingServer& operator=(const SlowReadingServer&) = delete;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    std::size_t bodyBytesRead() const { return m_bodyRead.load(); }

private:
    void serve();

    std::size_t m_bytesPerSecond;
    QByteArray m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<std::size_t> m_bodyRead{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

/*
 * Runs a one-shot HTTP server on a loopback port the kernel picks. The constructor binds and
 * listens, then a thread in serve() accepts one connection. It reads the request head byte by
 * byte, then drains the body in paced slices, counting into m_bodyRead. It answers with the reply
 * split into two chunks. The thread checks m_stopping, which the destructor sets, between 20 ms
 * waits, so it can be joined even when no client ever connects.
 */
#include "support/SlowReadingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {
constexpr int receiveBufferBytes = 16 * 1024;
constexpr std::chrono::milliseconds readPause{20};

// Waits up to `readPause` for the socket to be readable; false when it is not.
bool readable(int socket)
{
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(readPause.count())) > 0;
}

void sendAll(int socket, const std::string& data)
{
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}
}

SlowReadingServer::SlowReadingServer(std::size_t bytesPerSecond, QByteArray reply)
    : m_bytesPerSecond(bytesPerSecond), m_reply(std::move(reply))
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // Set before listening, so the accepted connection takes it: the window
    // stays small and what the kernel acknowledges stays close to what is read.
    setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address has port 0, so the kernel picks a free port, and getsockname reads it
    // back into address.
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_listener, 1) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the slow server could not listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SlowReadingServer::~SlowReadingServer()
{
    m_stopping = true;
    m_thread.join();
    close(m_listener);
}

QString SlowReadingServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void SlowReadingServer::serve()
{
    // Polls in 20 ms steps instead of blocking in accept, so m_stopping is seen within one pause.
    while (!m_stopping && !readable(m_listener)) {
    }
    if (m_stopping)
        return;
    const int connection = accept(m_listener, nullptr, nullptr);
    std::string head;
    char byte = 0;
    while (!m_stopping && head.find("\r\n\r\n") == std::string::npos) {
        if (readable(connection) && recv(connection, &byte, 1, 0) == 1)
            head += byte;
    }
    const std::size_t lengthAt = head.find("Content-Length: ");
    // 16 is the length of "Content-Length: ", and stoul stops at the first non-digit, the
    // following \r. Without the header the length is 0 and no body is read.
    const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 16));
    // A slice every readPause, so the body arrives at the chosen rate.
    const std::size_t slice = std::max<std::size_t>(1, m_bytesPerSecond * readPause.count() / 1000);
    std::string buffer(slice, '\0');
    while (!m_stopping && m_bodyRead < length) {
        std::this_thread::sleep_for(readPause);
        // MSG_DONTWAIT makes an empty buffer give -1, so the loop just sleeps again. Asking for no
        // more than the body still owed leaves any later bytes unread.
        const ssize_t n = recv(connection, buffer.data(), std::min(slice, length - m_bodyRead), MSG_DONTWAIT);
        // Zero means the client closed its side of the connection.
        if (n == 0)
            break;
        if (n > 0)
            m_bodyRead += static_cast<std::size_t>(n);
    }
    const std::string reply = m_reply.toStdString();
    // A 5-byte reply goes out as 2 bytes, then 3.
    const std::size_t half = reply.size() / 2;
    const auto chunk = [](const std::string& piece) {
        char size[32];
        // Chunk sizes are in hex: a 26-byte piece is prefixed "1a\r\n".
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return size + piece + "\r\n";
    };
    // The zero-length chunk and the blank line after it end the chunked body.
    sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                            + chunk(reply.substr(0, half)) + chunk(reply.substr(half)) + "0\r\n\r\n");
    close(connection);
}

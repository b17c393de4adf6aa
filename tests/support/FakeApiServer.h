#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A real HTTP server on 127.0.0.1 (cpp-httplib, its own threads) standing in
// for OpenAI, Anthropic or the model hub. Replies are scripted per method and
// path: each request takes the next reply of its queue, and the last one stays
// for every request after it. Every request is recorded whole. An unscripted
// request gets 404 with a JSON error body.
class FakeApiServer {
public:
    enum class Delivery {
        whole,          // status, headers and the whole body
        cutAfterBytes,  // announce the whole body, send `cutAfter` bytes, drop the connection
        stall,          // send the headers, then nothing until the server stops
        endless,        // send the body over and over, without a length, until the client leaves
                        // (or `cutAfter` bytes went, when set)
        repeated,       // send the body over and over, without a length, until `cutAfter` bytes
                        // went, then end the reply as a complete one
        trickle,        // announce the whole body, then send it one byte every `trickleEvery`
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        std::map<std::string, std::string> headers;
        // Waited before anything is sent.
        std::chrono::milliseconds delay{0};
        Delivery delivery = Delivery::whole;
        std::size_t cutAfter = 0;
        std::chrono::milliseconds trickleEvery{200};
        // `repeated`: sent no faster than this many bytes a second, one body at
        // a time, as a fast line delivers a download in pieces; 0: at once.
        std::size_t bytesPerSecond = 0;
        // Run on the server's thread when the request arrives, before the reply.
        std::function<void()> onRequest;

        static Reply json(int status, const QByteArray& body);
        static Reply bytes(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    };

    struct Request {
        QByteArray method;
        QByteArray path;   // without the query
        QByteArray query;  // as sent, without '?'
        std::multimap<std::string, std::string> headers;  // names in lower case
        QByteArray body;   // the raw bytes, multipart included

        QByteArray header(const std::string& lowerCaseName) const;
    };

    FakeApiServer();
    ~FakeApiServer();
    FakeApiServer(const FakeApiServer&) = delete;
    FakeApiServer& operator=(const FakeApiServer&) = delete;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // "127.0.0.1:<port>": the server as an error names it.
    QString address() const;

    void script(const QByteArray& method, const QByteArray& path, Reply reply);
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Body bytes sent so far by `endless` replies.
    std::size_t endlessBytesSent() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

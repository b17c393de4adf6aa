/*
 * Runs a cpp-httplib server on a free loopback port in its own thread and answers every request
 * from reply queues keyed by method and path. The constructor routes six methods to one catch-all
 * handler, plus a pre-routing hook that hides a multipart content type, so handle can record each
 * request as sent before nextReply picks its answer. State sits behind a shared pointer, and its
 * mutex guards the scripts and recorded requests, which test threads and server threads both use.
 * The destructor sets the stopping flag before stopping the server, so every pause and content
 * provider gives up quickly.
 */
#include "support/FakeApiServer.h"

#include <httplib.h>

#include <atomic>
#include <deque>
#include <optional>
#include <thread>

namespace {
// Multipart bodies are recorded byte for byte, so the server must not parse
// them: the content type is parked under this name until the handler runs.
const std::string parkedContentType = "x-fake-parked-content-type";

// Folds ASCII case byte by byte; the cast to unsigned char keeps bytes above 127 out of tolower's
// negative range.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}

struct FakeApiServer::State {
    httplib::Server server;
    std::thread thread;
    // Set once by the destructor and read from server threads by every pause and streaming
    // provider, hence atomic.
    std::atomic<bool> stopping = false;
    // Grows only after a successful write, and tests may read it while the stream still runs.
    std::atomic<std::size_t> endlessBytesSent = 0;
    int port = 0;

    mutable std::mutex mutex;
    // The key path excludes the query, so every query string of one path shares one queue.
    std::map<std::pair<QByteArray, QByteArray>, std::deque<Reply>> scripts;
    // Every request in arrival order, unscripted ones answered with 404 included.
    std::vector<Request> requests;

    // Sleeps in small steps so a stopping server never waits for a scripted pause.
    void pause(std::chrono::milliseconds duration) const
    {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Pops the front only while more than one reply is queued, so the last one repeats: with A and
    // B queued, requests get A, B, B, B.
    Reply nextReply(const QByteArray& method, const QByteArray& path)
    {
        std::lock_guard lock(mutex);
        const auto found = scripts.find({method, path});
        if (found == scripts.end() || found->second.empty())
            return Reply::json(404, R"({"error":{"message":"no scripted reply"}})");
        Reply reply = found->second.front();
        if (found->second.size() > 1)
            found->second.pop_front();
        return reply;
    }

    // Records before replying, so a test sees the request even when its reply stalls or never
    // completes.
    void handle(const httplib::Request& request, httplib::Response& response)
    {
        Request recorded;
        recorded.method = QByteArray::fromStdString(request.method);
        recorded.path = QByteArray::fromStdString(request.path);
        // The target is the request line as received, so the query is kept undecoded.
        const auto queryStart = request.target.find('?');
        if (queryStart != std::string::npos)
            recorded.query = QByteArray::fromStdString(request.target.substr(queryStart + 1));
        for (const auto& [name, value] : request.headers) {
            const std::string lower = lowerCase(name);
            // Lower-cases names for lookup and gives back the content type that the pre-routing
            // hook moved aside.
            recorded.headers.emplace(lower == parkedContentType ? std::string("content-type") : lower, value);
        }
        recorded.body = QByteArray::fromStdString(request.body);
        {
            // Locked in its own scope because nextReply takes the same non-recursive mutex.
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
        }

        const Reply reply = nextReply(recorded.method, recorded.path);
        // Runs before the delay, so the test acts on arrival while the client still waits for the
        // reply.
        if (reply.onRequest)
            reply.onRequest();
        pause(reply.delay);
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        const std::string body = reply.body.toStdString();
        const std::string contentType = reply.contentType.toStdString();
        switch (reply.delivery) {
        case Delivery::whole:
            response.set_content(body, contentType);
            break;
        // The announced length is the whole body, but the provider returns false once offset
        // reaches cutAfter; a 100-byte body with cutAfter 40 sends bytes 0 to 39 and then breaks
        // off.
        case Delivery::cutAfterBytes:
            response.set_content_provider(
                body.size(), contentType,
                [body, cutAfter = reply.cutAfter](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset >= cutAfter)
                        return false;
                    sink.write(body.data() + offset, std::min(length, cutAfter - offset));
                    return true;
                });
            break;
        // After the headers, the provider sleeps until stopping or ten minutes pass, then returns
        // false without sending a byte.
        case Delivery::stall:
            response.set_content_provider(body.size(), contentType,
                                          [this](std::size_t, std::size_t, httplib::DataSink&) {
                                              pause(std::chrono::minutes(10));
                                              return false;
                                          });
            break;
        // Chunked, so no length is promised, and each call writes one whole body; a cutAfter of 0
        // means no limit. With a 10-byte body and cutAfter 25, writes go out at offsets 0, 10 and
        // 20, and the call at 30 stops.
        case Delivery::endless:
            response.set_chunked_content_provider(contentType, [this, body, cutAfter = reply.cutAfter](
                                                                     std::size_t offset, httplib::DataSink& sink) {
                // A failed write means the client left; an empty body would never move the offset,
                // so it ends at once.
                if (stopping || body.empty() || (cutAfter > 0 && offset >= cutAfter)
                    || !sink.write(body.data(), body.size()))
                    return false;
                endlessBytesSent += body.size();
                // Paced like a fast network: a client reading a loopback stream that never
                // runs dry would not get back to its event loop.
                pause(std::chrono::milliseconds(1));
                return true;
            });
            break;
        // Each call sends only the byte at offset after one trickleEvery pause, so a 5-byte body
        // at 200 ms takes about a second.
        case Delivery::trickle:
            response.set_content_provider(
                body.size(), contentType,
                [this, body, every = reply.trickleEvery](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    pause(every);
                    return !stopping && sink.write(body.data() + offset, 1);
                });
            break;
        // Chunked, with cutAfter as the total size; sink.done closes the chunked reply properly
        // once offset reaches it, so the client sees a complete body.
        case Delivery::repeated:
            response.set_chunked_content_provider(contentType, [this, body, size = reply.cutAfter,
                                                                rate = reply.bytesPerSecond,
                                                                start = std::optional<std::chrono::steady_clock::time_point>()](
                                                                     std::size_t offset, httplib::DataSink& sink) mutable {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                if (rate > 0) {
                    // The clock starts at the first call, so the delay and the headers do not
                    // count against the rate.
                    if (!start)
                        start = std::chrono::steady_clock::now();
                    // Waits until offset bytes are due: at 1000 bytes a second, offset 2500 waits
                    // until 2.5 s after start.
                    std::this_thread::sleep_until(*start + std::chrono::microseconds(offset * 1'000'000 / rate));
                }
                // The last block is cut to what remains: size 25 with a 10-byte block writes 10,
                // 10, then 5.
                return !stopping && sink.write(body.data(), std::min(std::size_t(body.size()), size - offset));
            });
            break;
        }
    }
};

FakeApiServer::Reply FakeApiServer::Reply::json(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeApiServer::Reply FakeApiServer::Reply::bytes(const QByteArray& body, const QByteArray& contentType)
{
    Reply reply;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// Looks up one header of that name in the multimap, or gives an empty array; the name must already
// be lower case, as recorded.
QByteArray FakeApiServer::Request::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? QByteArray() : QByteArray::fromStdString(found->second);
}

FakeApiServer::FakeApiServer() : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    // One request per connection: a stopping server then never waits for an idle
    // keep-alive connection of a client that is still alive.
    state.server.set_keep_alive_max_count(1);
    // Runs before routing for each request, and returning Unhandled lets routing go on. With
    // Content-Type renamed, httplib no longer treats the request as multipart.
    state.server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        if (request.is_multipart_form_data()) {
            // The Request is the server's own mutable object, handed on as const.
            auto& headers = const_cast<httplib::Request&>(request).headers;
            const std::string contentType = request.get_header_value("Content-Type");
            headers.erase("Content-Type");
            headers.emplace(parkedContentType, contentType);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Captures the State by reference; m_state keeps it alive until the destructor has joined the
    // thread.
    const auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response);
    };
    // The pattern matches any path, so routing never falls through to httplib's own 404.
    state.server.Get(".*", handler);
    state.server.Post(".*", handler);
    state.server.Put(".*", handler);
    state.server.Patch(".*", handler);
    state.server.Delete(".*", handler);
    state.server.Options(".*", handler);
    // Binding before the thread starts means the port is known when the constructor returns.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0)
        throw std::runtime_error("the fake API server found no free port");
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // Waits for the listen loop, so a test's first request cannot race the server start.
    while (!state.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeApiServer::~FakeApiServer()
{
    // Set first, so that pauses and providers in flight return and the join below is not held up.
    m_state->stopping = true;
    m_state->server.stop();
    m_state->thread.join();
}

QString FakeApiServer::baseUrl() const
{
    return QStringLiteral("http://") + address();
}

QString FakeApiServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_state->port);
}

void FakeApiServer::script(const QByteArray& method, const QByteArray& path, Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripts[{method, path}].push_back(std::move(reply));
}

std::vector<FakeApiServer::Request> FakeApiServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    // Copied under the lock, so the caller's vector stays fixed while later requests arrive.
    return m_state->requests;
}

std::size_t FakeApiServer::endlessBytesSent() const
{
    return m_state->endlessBytesSent;
}

std::size_t FakeApiServer::requestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.size();
}

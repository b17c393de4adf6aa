#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

class QJsonObject;

// Why a request could not be made or got no HTTP reply. An HTTP reply of any
// status is not an error here: each service turns a failed status into its own
// error with the body it carries.
class HttpError : public UserFacingError {
public:
    enum class Kind { insecureUrl, controlCharacterInHeader, timedOut, tooSlow, cancelled, transport, replyTooLarge };

    static HttpError insecureUrl(const QUrl& url);
    static HttpError controlCharacterInHeader();
    static HttpError timedOut();
    // The whole request took longer than its deadline; the text names the server.
    static HttpError tooSlow(const QUrl& url, std::chrono::milliseconds deadline);
    static HttpError cancelled();
    static HttpError transport(const QString& detail);
    static HttpError replyTooLarge(qint64 largestBytes);

    Kind kind() const noexcept { return m_kind; }
    // What the network layer said of a `transport` failure ("Connection refused").
    const QString& detail() const noexcept { return m_detail; }
    // The same failure in the words of whoever made the request: a service
    // names itself and its server.
    HttpError reworded(QString message) const { return {m_kind, std::move(message), m_detail}; }

private:
    HttpError(Kind kind, QString message, QString detail = {})
        : UserFacingError(std::move(message)), m_kind(kind), m_detail(std::move(detail)) {}
    Kind m_kind;
    QString m_detail;
};

// How long a request was given: in whole minutes when it was ("2 minutes"),
// else in seconds ("1 second").
QString waitedText(std::chrono::milliseconds wait);

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Longest time without any byte moving either way before the request fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    // Longest time the whole request may take, reply included, before it fails
    // with `tooSlow`: a server that trickles its reply a byte at a time never
    // falls silent for long. None: as long as bytes keep moving (a model file).
    std::optional<std::chrono::milliseconds> deadline;
    // Most bytes of a reply body kept in memory; a longer one is dropped as
    // soon as it passes this and the call throws `replyTooLarge`. A successful
    // body handed to `HttpHandlers::bodyChunk` has no such cap.
    qint64 largestReply = 16ll << 20;

    // A POST of `body` written compactly, with its JSON content type.
    static HttpRequest jsonPost(const QUrl& url, const QJsonObject& body);
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct HttpReply {
    int status = 0;
    HttpHeaders headers;
    // The whole body, except a successful body handed to `HttpHandlers::bodyChunk`.
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // The first header of that name, compared without case; empty when absent.
    QByteArray header(const QByteArrayView& name) const;
};

struct HttpHandlers {
    // Bytes of the request body the server has acknowledged so far and in all
    // (never 0), a few times a second; on the main thread. A request that asks
    // for it runs over a connection of its own (SocketUpload), which follows no
    // redirect and takes no `bodyChunk`.
    std::function<void(qint64 received, qint64 total)> uploadProgress;
    // When set, a successful reply's body arrives here piece by piece instead
    // of being kept in memory: on the client's network thread, one piece after
    // the other, the next one read only once this returned, so a slow
    // consumer slows the transfer down instead of filling the memory.
    std::function<void(const QByteArray& chunk)> bodyChunk;
    // Aborts the request from any thread; the call then throws `cancelled`.
    std::stop_token stop;
};

// The one way the program talks to online services (OpenAI, Anthropic, the model
// hub). Only https is allowed; plain http only to a loopback address, and only
// while MIRVEL_ALLOW_LOOPBACK_HTTP=1 is set (the test services set it, so tests
// can use a local fake server). Header values with control characters are
// refused before anything is sent, so a pasted key with a line break can never
// split a header. Redirects are followed unless they go from https to http.
// Lives on the main thread, where every call starts and ends and upload
// progress is reported; the transfers, reading their replies included, run on
// the client's own network thread, so a large or fast reply never holds up the
// main thread.
class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds uploadTimeout{600};
    static constexpr std::chrono::seconds modelCallTimeout{180};
    // Most of a language model's answer read: its token limits keep a real one
    // to a few hundred kilobytes.
    static constexpr qint64 largestModelAnswer = 4ll << 20;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // The reply, whatever its status. Throws HttpError when the request is
    // refused, times out, is cancelled or gets no HTTP reply.
    QCoro::Task<HttpReply> send(HttpRequest request, HttpHandlers handlers = {});

    // Throws `insecureUrl` unless the address may be used (see above).
    static void checkUrl(const QUrl& url);

private:
    // Runs `job` (a transfer with future(), cancel()) on the network thread from `start` on.
    template <typename Job>
    QCoro::Task<HttpReply> runOnNetworkThread(Job* job, std::function<void()> start, std::stop_token stop);

    QThread m_networkThread;
    // Made here, then lives on the network thread, which deletes it.
    QNetworkAccessManager* m_network;
};

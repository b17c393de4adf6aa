#include "platform/HttpClient.h"

#include "platform/Background.h"
#include "platform/SocketUpload.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {
bool loopbackHttpAllowed()
{
    return qEnvironmentVariable("MIRVEL_ALLOW_LOOPBACK_HTTP") == QLatin1String("1");
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool holdsControlCharacter(const QByteArray& value)
{
    return std::any_of(value.cbegin(), value.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

HttpHeaders replyHeaders(const QNetworkReply& reply)
{
    HttpHeaders headers;
    for (const QNetworkReply::RawHeaderPair& pair : reply.rawHeaderPairs())
        headers.append({pair.first, pair.second});
    return headers;
}

// Most bytes of a reply waiting in Qt's buffer to be read: Qt stops reading
// the socket while they wait, so a server faster than its reader (a slow
// disk, or a reply that never ends) cannot fill the memory.
constexpr qint64 readBufferBytes = 1 << 20;

// One request, run on the network thread from `start` to the fulfilled
// promise. Deleted by the coroutine that waits for it, at any time.
class Transfer : public QObject {
public:
    using Outcome = BackgroundOutcome<HttpReply>;

    Transfer(HttpRequest request, HttpHandlers handlers)
        : m_request(std::move(request)), m_handlers(std::move(handlers))
    {
        m_promise.start();
    }
    ~Transfer() override
    {
        if (!m_settled)
            settle(std::make_exception_ptr(HttpError::cancelled()));
    }

    QFuture<Outcome> future() { return m_promise.future(); }

    void start(QNetworkAccessManager& network)
    {
        QNetworkRequest networkRequest(m_request.url);
        for (const auto& [name, value] : m_request.headers)
            networkRequest.setRawHeader(name, value);
        networkRequest.setTransferTimeout(static_cast<int>(m_request.timeout.count()));
        m_reply = network.sendCustomRequest(networkRequest, m_request.method, m_request.body);
        // Deleted with the transfer, which aborts it when it still runs.
        m_reply->setParent(this);
        if (m_request.deadline) {
            auto* deadline = new QTimer(this);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, this, &Transfer::giveUpAsTooSlow);
            deadline->start(*m_request.deadline);
        }
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::limitReadBuffer);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::refuseAnnouncedOversize);
        connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::readBody);
        connect(m_reply, &QNetworkReply::finished, this, &Transfer::finish);
        if (m_reply->isFinished())
            finish();
    }

    // Runs after `start`, as both are queued to the network thread in that order.
    void cancel()
    {
        m_cancelled = true;
        m_reply->abort();
    }

private:
    bool isStreaming() const
    {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return m_handlers.bodyChunk && status >= 200 && status <= 299;
    }

    // Qt passes the limit on to its own HTTP thread only once the request runs
    // there, which is after `start`: a limit set in `start` is lost, and the
    // whole body then waits in memory for a reader that falls behind. The
    // headers come before any of the body, so a limit set on them holds for it.
    void limitReadBuffer() { m_reply->setReadBufferSize(readBufferBytes); }

    void refuseAnnouncedOversize()
    {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (!isStreaming() && announced.isValid() && announced.toLongLong() > m_request.largestReply)
            dropAsTooLarge();
    }

    void readBody()
    {
        if (m_tooLarge || m_cancelled)
            return;
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            return;
        if (isStreaming()) {
            m_receivedBytes += chunk.size();
            m_handlers.bodyChunk(chunk);
        } else if (chunk.size() > m_request.largestReply - m_body.size()) {
            dropAsTooLarge();
        } else {
            m_body += chunk;
            m_receivedBytes += chunk.size();
        }
    }

    void giveUpAsTooSlow()
    {
        m_tooSlow = true;
        m_reply->abort();
    }

    void dropAsTooLarge()
    {
        m_tooLarge = true;
        m_body.clear();
        m_reply->abort();
    }

    void finish()
    {
        if (m_settled)
            return;
        readBody();
        try {
            settle(reply());
        } catch (...) {
            settle(std::current_exception());
        }
    }

    HttpReply reply() const
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (m_tooLarge)
            throw HttpError::replyTooLarge(m_request.largestReply);
        if (m_tooSlow)
            throw HttpError::tooSlow(m_request.url, *m_request.deadline);
        if (m_cancelled)
            throw HttpError::cancelled();
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            throw HttpError::timedOut();
        // A reply that was cut short is no reply, even when its status line arrived.
        if (!status.isValid() || error == QNetworkReply::RemoteHostClosedError
            || error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::ProtocolFailure)
            throw HttpError::transport(m_reply->errorString());

        HttpReply result;
        result.status = status.toInt();
        result.headers = replyHeaders(*m_reply);
        // Qt may end a reply whose connection closed early without an error.
        const QByteArray announced = result.header("content-length");
        if (!announced.isEmpty() && result.header("content-encoding").isEmpty()
            && m_receivedBytes < announced.toLongLong())
            throw HttpError::transport(QStringLiteral("the connection closed before the whole reply arrived"));
        result.body = m_body;
        return result;
    }

    template <typename Content>
    void settle(Content content)
    {
        m_settled = true;
        m_promise.addResult(Outcome{std::move(content)});
        m_promise.finish();
    }

    HttpRequest m_request;
    HttpHandlers m_handlers;
    QPromise<Outcome> m_promise;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_body;
    qint64 m_receivedBytes = 0;
    bool m_tooLarge = false;
    bool m_tooSlow = false;
    bool m_cancelled = false;
    bool m_settled = false;
};
}

QString waitedText(std::chrono::milliseconds wait)
{
    const qint64 seconds = (wait.count() + 999) / 1000;
    if (seconds >= 60 && seconds % 60 == 0) {
        const qint64 minutes = seconds / 60;
        return minutes == 1 ? QCoreApplication::translate("HttpError", "1 minute")
                            : QCoreApplication::translate("HttpError", "%1 minutes").arg(minutes);
    }
    return seconds == 1 ? QCoreApplication::translate("HttpError", "1 second")
                        : QCoreApplication::translate("HttpError", "%1 seconds").arg(seconds);
}

HttpError HttpError::insecureUrl(const QUrl& url)
{
    return {Kind::insecureUrl, QStringLiteral("Online services can only be reached over https, not at %1.")
                                   .arg(url.toDisplayString(QUrl::RemoveUserInfo))};
}

HttpError HttpError::controlCharacterInHeader()
{
    return {Kind::controlCharacterInHeader,
            QStringLiteral("The API key contains a line break or another control character. "
                           "Enter the key again in Settings.")};
}

HttpError HttpError::timedOut()
{
    return {Kind::timedOut, QStringLiteral("The request timed out.")};
}

HttpError HttpError::tooSlow(const QUrl& url, std::chrono::milliseconds deadline)
{
    //: An online service's answer took too long; %1 is its server, such as "api.openai.com", %2 how long Mirvel waited, such as "5 minutes"
    return {Kind::tooSlow, QCoreApplication::translate("HttpError", "The server %1 was too slow: its answer was not "
                                                                    "complete after %2, so Mirvel stopped waiting.")
                               .arg(url.host(), waitedText(deadline))};
}

HttpError HttpError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("The request was cancelled.")};
}

HttpError HttpError::transport(const QString& detail)
{
    return {Kind::transport, QStringLiteral("The network request failed: %1").arg(detail), detail};
}

HttpError HttpError::replyTooLarge(qint64 largestBytes)
{
    //: An online service's reply was cut off for its size; %1 is the most that is read, such as "16.8 MB"
    return {Kind::replyTooLarge, QCoreApplication::translate("HttpError", "The server's reply was larger than %1, "
                                                                          "more than it can be, so it was not read to the end.")
                                     .arg(QLocale().formattedDataSize(largestBytes, 1, QLocale::DataSizeSIFormat))};
}

HttpRequest HttpRequest::jsonPost(const QUrl& url, const QJsonObject& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.setHeader("Content-Type", "application/json");
    return request;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpReply::header(const QByteArrayView& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager)
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_networkThread.setObjectName(QStringLiteral("mirvel-network"));
    m_network->moveToThread(&m_networkThread);
    connect(&m_networkThread, &QThread::finished, m_network, &QObject::deleteLater);
    m_networkThread.start();
}

HttpClient::~HttpClient()
{
    m_networkThread.quit();
    m_networkThread.wait();
}

void HttpClient::checkUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw HttpError::insecureUrl(url);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()) && loopbackHttpAllowed())
        return;
    throw HttpError::insecureUrl(url);
}

QCoro::Task<HttpReply> HttpClient::send(HttpRequest request, HttpHandlers handlers)
{
    checkUrl(request.url);
    for (const auto& header : request.headers) {
        if (holdsControlCharacter(header.second) || holdsControlCharacter(header.first))
            throw HttpError::controlCharacterInHeader();
    }
    if (handlers.stop.stop_requested())
        throw HttpError::cancelled();

    const std::stop_token stop = handlers.stop;
    // Qt's own client cannot say what the server has received of an upload.
    if (handlers.uploadProgress) {
        auto* upload = new SocketUpload(std::move(request), std::move(handlers.uploadProgress), *this);
        auto running = runOnNetworkThread(upload, [upload] { upload->start(); }, stop);
        co_return co_await running;
    }
    auto* transfer = new Transfer(std::move(request), std::move(handlers));
    auto running = runOnNetworkThread(transfer, [transfer, network = m_network] { transfer->start(*network); }, stop);
    co_return co_await running;
}

template <typename Job>
QCoro::Task<HttpReply> HttpClient::runOnNetworkThread(Job* job, std::function<void()> start, std::stop_token stop)
{
    BackgroundWork<HttpReply> work(job->future());
    job->moveToThread(&m_networkThread);
    // Whenever this call ends, even unawaited, its job goes: deleting it aborts the request.
    const std::unique_ptr<Job, void (*)(Job*)> owner(job, [](Job* j) { j->deleteLater(); });
    QMetaObject::invokeMethod(job, std::move(start));
    const std::stop_callback cancelOnStop(stop, [job] { QMetaObject::invokeMethod(job, [job] { job->cancel(); }); });
    co_return co_await work;
}

#include "platform/HttpClient.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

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

HttpError HttpError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("The request was cancelled.")};
}

HttpError HttpError::transport(const QString& detail)
{
    return {Kind::transport, QStringLiteral("The network request failed: %1").arg(detail)};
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

HttpClient::HttpClient(QObject* parent) : QObject(parent)
{
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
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

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count()));

    const std::unique_ptr<QNetworkReply> reply(
        m_network.sendCustomRequest(networkRequest, request.method, request.body));
    QNetworkReply* const rawReply = reply.get();

    if (handlers.uploadProgress) {
        connect(rawReply, &QNetworkReply::uploadProgress, rawReply,
                [progress = handlers.uploadProgress](qint64 sent, qint64 total) {
                    // Qt closes an upload with (0, 0), which tells nothing.
                    if (total > 0)
                        progress(sent, total);
                });
    }
    qint64 streamedBytes = 0;
    if (handlers.bodyChunk) {
        connect(rawReply, &QNetworkReply::readyRead, rawReply, [rawReply, sink = handlers.bodyChunk, &streamedBytes] {
            const int status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status <= 299) {
                const QByteArray chunk = rawReply->readAll();
                streamedBytes += chunk.size();
                sink(chunk);
            }
        });
    }
    bool cancelled = false;
    const std::stop_callback abortOnStop(handlers.stop, [rawReply, &cancelled] {
        QMetaObject::invokeMethod(
            rawReply,
            [rawReply, &cancelled] {
                cancelled = true;
                rawReply->abort();
            },
            Qt::QueuedConnection);
    });

    if (!rawReply->isFinished()) {
        auto finished = qCoro(rawReply, &QNetworkReply::finished);
        co_await finished;
    }

    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (cancelled)
        throw HttpError::cancelled();
    const QNetworkReply::NetworkError error = rawReply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw HttpError::timedOut();
    // A reply that was cut short is no reply, even when its status line arrived.
    if (!status.isValid() || error == QNetworkReply::RemoteHostClosedError
        || error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::ProtocolFailure)
        throw HttpError::transport(rawReply->errorString());

    HttpReply result;
    result.status = status.toInt();
    result.headers = replyHeaders(*rawReply);
    const QByteArray rest = rawReply->readAll();
    const bool streamed = handlers.bodyChunk && result.isSuccess();
    const qint64 receivedBytes = (streamed ? streamedBytes : 0) + rest.size();
    // Qt may end a reply whose connection closed early without an error.
    const QByteArray announced = result.header("content-length");
    if (!announced.isEmpty() && result.header("content-encoding").isEmpty() && receivedBytes < announced.toLongLong())
        throw HttpError::transport(QStringLiteral("the connection closed before the whole reply arrived"));
    if (streamed)
        handlers.bodyChunk(rest);
    else
        result.body = rest;
    co_return result;
}

/*
 * Sends one HTTP/1.1 request on its own TCP or TLS socket and reports upload progress from what
 * the kernel says the peer has acknowledged. `start` arms the timers and connects. Once connected
 * or encrypted, `sendRequest` writes the head and then the body as the socket's buffer drains,
 * while a 100 ms timer polls the acknowledged count. Incoming bytes gather in `m_incoming` for
 * `readHead`, then `readBody` or `readChunkedBody`. Every end goes through `settle`, which
 * `m_settled` makes final.
 */
#include "platform/SocketUpload.h"

#include <QSslSocket>
#include <QTimer>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {
// How often the kernel is asked what the peer has acknowledged.
constexpr int measureIntervalMs = 100;
// Most of the body waiting in the socket's own buffer: it is handed over in
// pieces as the kernel takes them, never copied whole.
constexpr qint64 bufferedBodyBytes = 256 * 1024;
// Longest reply head read; a server sending more is no HTTP server.
constexpr qsizetype largestHead = 64 * 1024;

// Bytes the peer has acknowledged on this connection, TLS records included.
qint64 acknowledgedBytes(qintptr descriptor)
{
    // The kernel reports how much of tcp_info it filled. A shorter result has no tcpi_bytes_acked,
    // and the 0 returned then clamps the progress to nothing.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return 0;
    return static_cast<qint64>(info.tcpi_bytes_acked);
}

// An empty path becomes "/". Host carries the authority without user info, which is the host and
// any explicit port. Connection: close lets a reply without a length end with the connection.
QByteArray requestHead(const HttpRequest& request)
{
    QByteArray target = request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\n";
    head += "Host: " + request.url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto& [name, value] : request.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

const QString cutShortText = QStringLiteral("the connection closed before the whole reply arrived");
}

SocketUpload::SocketUpload(HttpRequest request, std::function<void(qint64, qint64)> progress, QObject& mainThread)
    : m_request(std::move(request)), m_progress(std::move(progress)), m_mainThread(&mainThread)
{
    m_promise.start();
}

SocketUpload::~SocketUpload()
{
    // An upload deleted before it ended still fulfils its future, as cancelled, so nothing waits
    // on it forever.
    if (!m_settled)
        settle(Outcome{std::make_exception_ptr(HttpError::cancelled())});
}

void SocketUpload::start()
{
    m_head = requestHead(m_request);
    // The idle timer measures quiet time, since `bytesMoved` restarts it whenever bytes move. The
    // deadline timer runs once from here, whatever the traffic.
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(m_request.timeout);
    connect(m_idle, &QTimer::timeout, this, [this] { fail(HttpError::timedOut()); });
    m_idle->start();
    if (m_request.deadline) {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this,
                [this] { fail(HttpError::tooSlow(m_request.url, *m_request.deadline)); });
        deadline->start(*m_request.deadline);
    }
    m_measure = new QTimer(this);
    m_measure->setInterval(measureIntervalMs);
    connect(m_measure, &QTimer::timeout, this, &SocketUpload::measureAcknowledged);

    const QString host = m_request.url.host();
    if (isHttps(m_request.url)) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &SocketUpload::sendRequest);
        socket->connectToHostEncrypted(host, static_cast<quint16>(m_request.url.port(443)));
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &SocketUpload::sendRequest);
        m_socket->connectToHost(host, static_cast<quint16>(m_request.url.port(80)));
    }
    connect(m_socket, &QAbstractSocket::bytesWritten, this, &SocketUpload::writeMore);
    connect(m_socket, &QAbstractSocket::readyRead, this, &SocketUpload::readReply);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &SocketUpload::connectionEnded);
}

void SocketUpload::cancel()
{
    fail(HttpError::cancelled());
}

void SocketUpload::sendRequest()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The TLS handshake went before; only the request's own bytes count.
    m_ackedBefore = acknowledgedBytes(m_socket->socketDescriptor());
    m_measure->start();
    bytesMoved();
    writeMore();
}

void SocketUpload::writeMore()
{
    const qint64 total = m_head.size() + m_request.body.size();
    // Keeps about 256 KiB queued in the socket, and `bytesWritten` calls this again as the kernel
    // takes bytes. With a 300-byte head and a 1 MiB body, the first pass writes the head, then a
    // 262,144-byte piece, and stops with 262,444 bytes queued.
    while (!m_settled && m_written < total && m_socket->bytesToWrite() < bufferedBodyBytes) {
        const QByteArrayView piece = m_written < m_head.size()
                                         ? QByteArrayView(m_head).sliced(m_written)
                                         : QByteArrayView(m_request.body)
                                               .sliced(m_written - m_head.size())
                                               .first(std::min<qint64>(bufferedBodyBytes,
                                                                       total - m_written));
        const qint64 taken = m_socket->write(piece.data(), piece.size());
        if (taken <= 0)
            return;
        m_written += taken;
    }
}

void SocketUpload::measureAcknowledged()
{
    const qint64 bodyBytes = m_request.body.size();
    // Removes the bytes acknowledged before the request and the head, leaving body bytes:
    // 1,005,300 acknowledged, with 5,000 before and a 300-byte head, gives 1,000,000. The clamp
    // holds TLS overhead within 0 and the body size.
    const qint64 acked = acknowledgedBytes(m_socket->socketDescriptor()) - m_ackedBefore - m_head.size();
    const qint64 received = std::clamp<qint64>(acked, 0, bodyBytes);
    if (received == m_ackedReported)
        return;
    m_ackedReported = received;
    bytesMoved();
    if (received == bodyBytes)
        m_measure->stop();
    if (bodyBytes > 0 && m_progress) {
        // The lambda carries its own copy of the callback and both values, and runs queued on
        // `mainThread`.
        QMetaObject::invokeMethod(
            m_mainThread, [progress = m_progress, received, bodyBytes] { progress(received, bodyBytes); },
            Qt::QueuedConnection);
    }
}

void SocketUpload::readReply()
{
    if (m_settled)
        return;
    m_incoming += m_socket->readAll();
    bytesMoved();
    if (!m_headRead && !readHead())
        return;
    if (readBody())
        succeed();
}

bool SocketUpload::readHead()
{
    for (;;) {
        // The head ends at the first blank line. Until that line arrives the bytes stay in
        // `m_incoming`, and more than 64 KiB without one fails the request.
        const qsizetype end = m_incoming.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_incoming.size() > largestHead)
                fail(HttpError::transport(QStringLiteral("the server's reply is not HTTP")));
            return false;
        }
        // Lines split on LF keep their CR, which the trims remove. "HTTP/1.1 200 OK" gives the
        // parts "HTTP/1.1", "200" and "OK", so the status is 200.
        const QList<QByteArray> lines = m_incoming.first(end).split('\n');
        m_incoming.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
        bool numeric = false;
        const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&numeric) : 0;
        if (!numeric || !statusLine[0].startsWith("HTTP/1.")) {
            fail(HttpError::transport(QStringLiteral("the server's reply is not HTTP")));
            return false;
        }
        // An interim reply (100 Continue) comes before the real one.
        if (status >= 100 && status < 200)
            continue;
        m_reply.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                m_reply.headers.append({lines[i].first(colon).trimmed(), lines[i].sliced(colon + 1).trimmed()});
        }
        m_headRead = true;
        break;
    }
    // A reply means the server has stopped reading, most often with the whole body.
    measureAcknowledged();
    // A chunked reply ignores any Content-Length, and 204 and 304 carry no body. With neither a
    // length nor chunking, `m_bodyLength` stays -1 and the body runs until the connection closes.
    m_chunked = m_reply.header("transfer-encoding").toLower().contains("chunked");
    const QByteArray length = m_reply.header("content-length");
    if (m_reply.status == 204 || m_reply.status == 304)
        m_bodyLength = 0;
    else if (!m_chunked && !length.isEmpty())
        m_bodyLength = length.toLongLong();
    if (m_bodyLength > m_request.largestReply)
        fail(HttpError::replyTooLarge(m_request.largestReply));
    return !m_settled;
}

bool SocketUpload::readBody()
{
    if (m_chunked)
        return readChunkedBody();
    if (m_bodyLength < 0) {
        keepBody(std::exchange(m_incoming, {}));
        return false;
    }
    // Takes only what the announced length still lacks and drops the rest. With length 10, 4 bytes
    // kept and 8 arriving, 6 are kept and the reply is whole.
    keepBody(m_incoming.first(std::min<qint64>(m_incoming.size(), m_bodyLength - m_reply.body.size())));
    m_incoming.clear();
    return !m_settled && m_reply.body.size() == m_bodyLength;
}

bool SocketUpload::readChunkedBody()
{
    while (!m_settled) {
        const qsizetype lineEnd = m_incoming.indexOf("\r\n");
        if (lineEnd < 0)
            return false;
        bool valid = false;
        // The chunk size is hexadecimal before any ";" extension, so "1a;x=y" gives 26.
        const qint64 size = m_incoming.first(lineEnd).split(';').front().trimmed().toLongLong(&valid, 16);
        if (!valid || size < 0) {
            fail(HttpError::transport(QStringLiteral("the server's reply is not HTTP")));
            return false;
        }
        // For "0\r\n\r\n" the search starts at the size line's CRLF and finds the end at once.
        // Trailers only delay it until their blank line arrives.
        if (size == 0)
            return m_incoming.indexOf("\r\n\r\n", lineEnd) >= 0;  // after any trailers
        if (m_incoming.size() < lineEnd + 2 + size + 2)
            return false;
        keepBody(m_incoming.sliced(lineEnd + 2, size));
        m_incoming.remove(0, lineEnd + 2 + size + 2);
    }
    return false;
}

void SocketUpload::keepBody(const QByteArray& piece)
{
    // Compared by subtraction, so the check cannot overflow.
    if (piece.size() > m_request.largestReply - m_reply.body.size()) {
        fail(HttpError::replyTooLarge(m_request.largestReply));
        return;
    }
    m_reply.body += piece;
}

void SocketUpload::connectionEnded()
{
    if (m_settled)
        return;
    // A close by the server may bring the last bytes of the reply, so these are read before the
    // outcome is decided.
    const bool closed = m_socket->error() == QAbstractSocket::RemoteHostClosedError;
    if (closed) {
        readReply();
        if (m_settled)
            return;
        // Only a reply of unannounced length ends with its connection.
        if (m_headRead && !m_chunked && m_bodyLength < 0) {
            succeed();
            return;
        }
        if (m_headRead) {
            fail(HttpError::transport(cutShortText));
            return;
        }
    }
    fail(HttpError::transport(m_socket->errorString()));
}

void SocketUpload::fail(const HttpError& error)
{
    if (m_settled)
        return;
    settle(Outcome{std::make_exception_ptr(error)});
}

void SocketUpload::succeed()
{
    settle(Outcome{std::move(m_reply)});
}

void SocketUpload::settle(Outcome outcome)
{
    // Set first, so handlers reached while the socket aborts return at once.
    m_settled = true;
    if (m_measure)
        m_measure->stop();
    if (m_idle)
        m_idle->stop();
    if (m_socket)
        m_socket->abort();
    m_promise.addResult(std::move(outcome));
    m_promise.finish();
}

void SocketUpload::bytesMoved()
{
    // The idle timeout counts from the last movement of bytes, not from the start.
    if (!m_settled)
        m_idle->start();
}

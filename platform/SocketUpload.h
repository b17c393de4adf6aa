#pragma once

#include "platform/Background.h"
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QPromise>

#include <functional>

class QAbstractSocket;
class QTimer;

// One HTTP/1.1 request over a connection of its own, for an upload whose
// progress must be what the server has received. Qt's client counts the bytes
// it hands to the kernel, which on Linux takes megabytes at once: a slow line
// would show the whole upload done at the start. Here the kernel is asked how
// many bytes the peer has acknowledged (TCP_INFO), a few times a second.
// Follows no redirect (a 3xx reply comes back as it is) and asks for no
// compressed reply; timeouts, deadline, reply cap and errors are those of
// HttpClient. Made on any thread, then lives on the client's network thread
// from `start` to the fulfilled promise; deleting it aborts the request.
class SocketUpload : public QObject {
public:
    using Outcome = BackgroundOutcome<HttpReply>;
    // `progress` gets (body bytes acknowledged, body bytes in all) queued to `mainThread`.
    SocketUpload(HttpRequest request, std::function<void(qint64, qint64)> progress, QObject& mainThread);
    ~SocketUpload() override;

    QFuture<Outcome> future() { return m_promise.future(); }
    void start();
    void cancel();

private:
    void sendRequest();
    void writeMore();
    void measureAcknowledged();
    void readReply();
    // True once the head is read; false while it is incomplete.
    bool readHead();
    // True once the whole body is read.
    bool readBody();
    bool readChunkedBody();
    void connectionEnded();
    void keepBody(const QByteArray& piece);
    void fail(const HttpError& error);
    void succeed();
    void settle(Outcome outcome);
    void bytesMoved();

    HttpRequest m_request;
    std::function<void(qint64, qint64)> m_progress;
    QObject* m_mainThread;
    QPromise<Outcome> m_promise;
    QAbstractSocket* m_socket = nullptr;
    QTimer* m_idle = nullptr;
    QTimer* m_measure = nullptr;
    QByteArray m_head;
    qint64 m_written = 0;  // of head and body together
    qint64 m_ackedBefore = 0;
    qint64 m_ackedReported = -1;
    QByteArray m_incoming;
    HttpReply m_reply;
    bool m_headRead = false;
    bool m_chunked = false;
    qint64 m_bodyLength = -1;  // -1: the reply ends with the connection
    bool m_settled = false;
};

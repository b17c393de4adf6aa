/*
 * Tests HttpClient against local servers: a scripted FakeApiServer, a SlowReadingServer, and a
 * Python TLS server with a certificate made on the spot. send runs the client's task to its end
 * and returns a TaskOutcome holding either the reply or the thrown HttpError. The cases cover four
 * areas: how requests are encoded and checked before anything is sent, upload progress that
 * follows what the server has really read, streamed and capped reply bodies, and failures classed
 * by kind (transport, timeout, cancel, too large). ServiceHostsTest checks how a base stored in
 * settings replaces a service's public host.
 */
#include "platform/HttpClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SettingsStore.h"

#include "support/FakeApiServer.h"
#include "support/SlowReadingServer.h"
#include "support/TaskOutcome.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {
// Each test gets its own fake server and client; url joins a path to the server's base address.
class HttpClientTest : public ::testing::Test {
protected:
    QUrl url(const QString& path) const { return QUrl(server.baseUrl() + path); }

    TaskOutcome<HttpReply> send(HttpRequest request, HttpHandlers handlers = {})
    {
        return outcomeOf(client.send(std::move(request), std::move(handlers)));
    }

    FakeApiServer server;
    HttpClient client;
};
}

TEST_F(HttpClientTest, PostsCompactJsonAndHandsBackEveryStatusWithItsBody)
{
    server.script("POST", "/v1/messages", Reply::json(200, R"({"ok":true})"));
    // A 429 is still handed back as a reply, not thrown as an error.
    server.script("POST", "/v1/messages", Reply::json(429, R"({"error":{"message":"slow down"}})"));

    HttpRequest request = HttpRequest::jsonPost(
        url("/v1/messages"), QJsonObject{{"model", "m"}, {"messages", QJsonArray{QJsonObject{{"role", "user"}}}}});
    // The doubled blank inside the value must arrive unchanged.
    request.setHeader("x-api-key", "key  with blanks");
    const TaskOutcome<HttpReply> first = send(request);
    const TaskOutcome<HttpReply> second = send(request);

    ASSERT_TRUE(first.value) << first.errorAs<HttpError>()->what();
    EXPECT_EQ(first.value->status, 200);
    EXPECT_EQ(first.value->body, R"({"ok":true})");
    EXPECT_EQ(first.value->header("content-type"), "application/json");
    ASSERT_TRUE(second.value);
    EXPECT_EQ(second.value->status, 429);
    EXPECT_FALSE(second.value->isSuccess());
    EXPECT_EQ(second.value->body, R"({"error":{"message":"slow down"}})");

    const std::vector<FakeApiServer::Request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    // The body is compact JSON with keys in sorted order, which is how QJsonObject writes them.
    EXPECT_EQ(seen[0].body, R"({"messages":[{"role":"user"}],"model":"m"})");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("x-api-key"), "key  with blanks");
}

TEST_F(HttpClientTest, RefusesUnsafeAddressesAndHeaderValuesBeforeSendingAnything)
{
    server.script("GET", "/x", Reply::json(200, "{}"));
    // Every case must fail before a connection is opened; the request count checked at the end
    // proves none was sent.
    const struct {
        const char* name;
        QUrl url;
        QByteArray key;
        HttpError::Kind kind;
    } cases[] = {
        {"plain http elsewhere", QUrl("http://example.com/x"), "k", HttpError::Kind::insecureUrl},
        {"another scheme", QUrl("ftp://127.0.0.1/x"), "k", HttpError::Kind::insecureUrl},
        {"no host", QUrl("https:///x"), "k", HttpError::Kind::insecureUrl},
        {"line feed in key", url("/x"), "sk-abc\nInjected: 1", HttpError::Kind::controlCharacterInHeader},
        {"carriage return in key", url("/x"), "sk-abc\r", HttpError::Kind::controlCharacterInHeader},
        {"NUL in key", url("/x"), QByteArray("sk\0abc", 6), HttpError::Kind::controlCharacterInHeader},
        {"delete in key", url("/x"), "sk\x7f", HttpError::Kind::controlCharacterInHeader},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = c.url;
        // The key ends up inside a header value, so any control byte in it is refused.
        request.setHeader("Authorization", "Bearer " + c.key);
        const std::optional<HttpError> error = send(request).errorAs<HttpError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(HttpError::controlCharacterInHeader().message(),
              "The API key contains a line break or another control character. Enter the key again in Settings.");
}

TEST_F(HttpClientTest, LoopbackHttpNeedsTheTestSwitch)
{
    server.script("GET", "/x", Reply::json(200, "{}"));
    HttpRequest request;
    request.url = url("/x");
    // Without the switch, even the local fake server's plain http URL is refused. The switch is
    // turned back on before the asserts, so a failing assert still leaves it set for later tests.
    qunsetenv("MIRVEL_ALLOW_LOOPBACK_HTTP");
    const std::optional<HttpError> refused = send(request).errorAs<HttpError>();
    qputenv("MIRVEL_ALLOW_LOOPBACK_HTTP", "1");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), HttpError::Kind::insecureUrl);
    // checkUrl accepts an https service address without throwing.
    EXPECT_NO_THROW(HttpClient::checkUrl(QUrl("https://api.openai.com/v1/audio/transcriptions")));
    EXPECT_TRUE(send(request).value);
}

TEST_F(HttpClientTest, ReportsUploadProgressUpToTheWholeBody)
{
    server.script("POST", "/upload", Reply::json(200, "{}"));
    HttpRequest request;
    request.method = "POST";
    request.url = url("/upload");
    // A 3 MiB body, large enough to produce several progress reports.
    request.body = QByteArray(3 * 1024 * 1024, 'a');
    std::vector<std::pair<qint64, qint64>> reports;
    HttpHandlers handlers;
    handlers.uploadProgress = [&reports](qint64 sent, qint64 total) { reports.emplace_back(sent, total); };

    ASSERT_TRUE(send(request, handlers).value);
    ASSERT_FALSE(reports.empty());
    // The last report has both values equal to the full size: 3145728 of 3145728.
    EXPECT_EQ(reports.back(), std::make_pair(request.body.size(), request.body.size()));
    // Pairs sort by their first value, so this checks that the sent count never goes backwards.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(server.requests().front().body.size(), request.body.size());
}

TEST_F(HttpClientTest, UploadProgressFollowsWhatASlowServerHasReceived)
{
    // 1.2 MB at 600 kB/s: the kernel would take all of it at once.
    SlowReadingServer slow(600 * 1000, R"({"text":"read slowly"})");
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(slow.baseUrl() + "/upload");
    request.body = QByteArray(1200 * 1000, 'a');
    struct Report {
        qint64 received;
        std::size_t serverRead;
    };
    std::vector<Report> reports;
    HttpHandlers handlers;
    // Each report also records how much the server had read by then, for the bound checked below.
    handlers.uploadProgress = [&reports, &slow, &request](qint64 received, qint64 total) {
        EXPECT_EQ(total, request.body.size());
        reports.push_back({received, slow.bodyBytesRead()});
    };

    const TaskOutcome<HttpReply> reply = send(request, handlers);
    ASSERT_TRUE(reply.value);
    EXPECT_EQ(reply.value->body, R"({"text":"read slowly"})") << "the chunked reply is put together";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().received, request.body.size());
    // Never ahead of the server by more than what its small window holds.
    constexpr qint64 window = 256 * 1024;
    for (const Report& report : reports)
        EXPECT_LE(report.received, qint64(report.serverRead) + window) << report.received << " of " << report.serverRead;
    // Counts reports strictly inside 10% to 90% of the body, that is between 120000 and 1080000
    // bytes.
    const auto midway = std::count_if(reports.begin(), reports.end(), [&request](const Report& report) {
        return report.received > request.body.size() / 10 && report.received < request.body.size() * 9 / 10;
    });
    EXPECT_GE(midway, 5) << "the upload shows as it goes";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                               [](const Report& a, const Report& b) { return a.received < b.received; }));
}

// The same over TLS, as the services are reached: a certificate made for
// 127.0.0.1 and trusted by this test alone.
TEST_F(HttpClientTest, UploadProgressOverTlsFollowsWhatTheServerHasRead)
{
    QTemporaryDir folder;
    const QString certificate = folder.filePath("server.pem");
    const QString key = folder.filePath("server.key");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    const QSslConfiguration systemTrust = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = systemTrust;
    trusting.addCaCertificates(certificate);
    // Trust is widened for the default TLS configuration only; the scope guard restores it however
    // the test ends.
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restoreTrust = qScopeGuard([&systemTrust] { QSslConfiguration::setDefaultConfiguration(systemTrust); });

    QProcess tlsServer;
    tlsServer.start("/usr/bin/python3", {PLATFORM_TEST_DIR "/slow_tls_server.py", certificate, key, "600000"});
    ASSERT_TRUE(tlsServer.waitForReadyRead(10000)) << tlsServer.readAllStandardError().toStdString();
    // The server's first output line is its port. Each later line ends with how many bytes it has
    // read, which the handler below keeps.
    const QByteArray port = tlsServer.readLine().trimmed();
    qint64 serverRead = 0;
    QObject::connect(&tlsServer, &QProcess::readyReadStandardOutput, [&tlsServer, &serverRead] {
        while (tlsServer.canReadLine())
            serverRead = tlsServer.readLine().split(' ').last().trimmed().toLongLong();
    });
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl("https://127.0.0.1:" + QString::fromLatin1(port) + "/upload");
    request.body = QByteArray(1200 * 1000, 'a');
    std::vector<std::pair<qint64, qint64>> reports;  // received, what the server said it read by then
    HttpHandlers handlers;
    // serverRead is updated by the output handler, so each report pairs the client's count with
    // the server's latest count.
    handlers.uploadProgress = [&](qint64 received, qint64) { reports.emplace_back(received, serverRead); };

    const TaskOutcome<HttpReply> reply = send(request, handlers);
    ASSERT_TRUE(reply.value);
    EXPECT_EQ(reply.value->body, R"({"text":"over tls"})");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, request.body.size());
    const auto midway = std::count_if(reports.begin(), reports.end(), [&request](const auto& report) {
        return report.first > request.body.size() / 10 && report.first < request.body.size() * 9 / 10;
    });
    EXPECT_GE(midway, 5) << "the upload shows as it goes";
    // The server's own count arrives a little late, through its output: a wider margin.
    for (const auto& [received, read] : reports)
        EXPECT_LE(received, read + 384 * 1024) << received << " of " << read;
    // Gives the server time to exit so the QProcess is not destroyed while it still runs.
    tlsServer.waitForFinished(5000);
}

TEST_F(HttpClientTest, ABodyCanBeStreamedAndANonJsonBodyPassesThrough)
{
    server.script("GET", "/file", Reply::bytes(QByteArray(200000, 'z')));
    server.script("GET", "/page", Reply::bytes("<html>busy</html>", "text/html"));
    QByteArray streamed;
    HttpHandlers handlers;
    // With a bodyChunk handler, the body goes to the handler and the reply's own body stays empty.
    handlers.bodyChunk = [&streamed](const QByteArray& chunk) { streamed += chunk; };
    HttpRequest file;
    file.url = url("/file");
    const TaskOutcome<HttpReply> streamedReply = send(file, handlers);
    HttpRequest page;
    page.url = url("/page");
    // A text/html body is passed through as raw bytes, without any JSON parsing.
    const TaskOutcome<HttpReply> pageReply = send(page);

    ASSERT_TRUE(streamedReply.value);
    EXPECT_TRUE(streamedReply.value->body.isEmpty());
    EXPECT_EQ(streamed, QByteArray(200000, 'z'));
    ASSERT_TRUE(pageReply.value);
    EXPECT_EQ(pageReply.value->body, "<html>busy</html>");
}

TEST_F(HttpClientTest, CutStalledAndCancelledRequestsFailWithTheirKind)
{
    Reply cut = Reply::bytes(QByteArray(100000, 'c'));
    cut.delivery = FakeApiServer::Delivery::cutAfterBytes;
    // The server cuts the connection after 1000 of 100000 bytes, which counts as a transport
    // failure.
    cut.cutAfter = 1000;
    server.script("GET", "/cut", cut);
    Reply stalled = Reply::bytes(QByteArray(1000, 's'));
    stalled.delivery = FakeApiServer::Delivery::stall;
    server.script("GET", "/stall", stalled);
    Reply slow = Reply::json(200, "{}");
    slow.delay = 2s;
    server.script("GET", "/slow", slow);

    HttpRequest request;
    request.url = url("/cut");
    EXPECT_EQ(send(request).errorAs<HttpError>()->kind(), HttpError::Kind::transport);

    request.url = url("/stall");
    // The same 300ms limit ends both a body that stalls and a reply held back for 2s.
    request.timeout = 300ms;
    EXPECT_EQ(send(request).errorAs<HttpError>()->kind(), HttpError::Kind::timedOut);
    request.url = url("/slow");
    EXPECT_EQ(send(request).errorAs<HttpError>()->kind(), HttpError::Kind::timedOut);

    // Stopped from another thread while the server holds the reply back.
    request.timeout = 10s;
    std::stop_source stop;
    HttpHandlers handlers;
    handlers.stop = stop.get_token();
    std::thread canceller([&stop] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const TaskOutcome<HttpReply> cancelled = send(request, handlers);
    canceller.join();
    EXPECT_EQ(cancelled.errorAs<HttpError>()->kind(), HttpError::Kind::cancelled);
}

TEST(ServiceHostsTest, StoredBaseReplacesThePublicHost)
{
    QTemporaryDir folder(TestSupport::temporaryRoot() + QStringLiteral("/hosts-XXXXXX"));
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    using ServiceHosts::Service;
    EXPECT_EQ(ServiceHosts::url(settings, Service::openAI, "/v1/audio/transcriptions"),
              QUrl("https://api.openai.com/v1/audio/transcriptions"));
    EXPECT_EQ(ServiceHosts::url(settings, Service::anthropic, "/v1/messages"),
              QUrl("https://api.anthropic.com/v1/messages"));
    EXPECT_EQ(ServiceHosts::url(settings, Service::modelHub, "/api/models"), QUrl("https://huggingface.co/api/models"));
    // The stored base has blanks around it and a trailing slash; both are dropped when it is
    // joined with the path.
    settings.setString(ServiceHosts::settingsKey(Service::openAI), QStringLiteral(" http://127.0.0.1:8080/ "));
    EXPECT_EQ(ServiceHosts::url(settings, Service::openAI, "/v1/chat/completions"),
              QUrl("http://127.0.0.1:8080/v1/chat/completions"));
}

TEST_F(HttpClientTest, AReplyBodyPastItsCapFailsWhileItIsRead)
{
    Reply endless = Reply::bytes(QByteArray(64 * 1024, 'e'));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 256u << 20;  // a client that never stops reading fails here instead of hanging
    server.script("GET", "/endless", endless);
    Reply failedEndless = endless;
    failedEndless.status = 500;
    server.script("GET", "/endless-error", failedEndless);
    // A 3 MiB body, larger than the 1,000,000-byte cap.
    server.script("GET", "/announced", Reply::bytes(QByteArray(3 << 20, 'a')));
    // A body of exactly 1,000,000 bytes is accepted, so the cap allows a reply equal to it.
    server.script("GET", "/fits", Reply::bytes(QByteArray(1'000'000, 'f')));

    struct Case {
        const char* path;
        bool fits;
    };
    for (const Case& test : {Case{"/endless", false}, Case{"/endless-error", false}, Case{"/announced", false},
                             Case{"/fits", true}}) {
        const std::size_t sentBefore = server.endlessBytesSent();
        HttpRequest request;
        request.url = url(QString::fromLatin1(test.path));
        request.largestReply = 1'000'000;
        const TaskOutcome<HttpReply> outcome = send(request);
        if (test.fits) {
            ASSERT_TRUE(outcome.value) << test.path;
            EXPECT_EQ(outcome.value->body.size(), 1'000'000);
            continue;
        }
        ASSERT_TRUE(outcome.errorAs<HttpError>()) << test.path;
        EXPECT_EQ(outcome.errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge) << test.path;
        // The cap of 1,000,000 bytes is shown as 1.0 MB in the message.
        EXPECT_EQ(outcome.errorAs<HttpError>()->message().toStdString(),
                  "The server's reply was larger than 1.0 MB, more than it can be, so it was not read to the end.");
        // Stopped long before the end the server would have given up at.
        EXPECT_LT(server.endlessBytesSent() - sentBefore, 128u << 20) << test.path;
    }

    // Every reply has a cap, even when its caller sets none.
    HttpRequest unset;
    unset.url = url("/endless");
    EXPECT_EQ(send(unset).errorAs<HttpError>()->kind(), HttpError::Kind::replyTooLarge);
}

TEST_F(HttpClientTest, AStreamedBodyIsReadNoFasterThanItsConsumerTakesIt)
{
    Reply endless = Reply::bytes(QByteArray(64 * 1024, 'e'));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 256u << 20;
    server.script("GET", "/endless", endless);
    // A consumer eight times slower than the server, like a busy disk.
    std::stop_source stop;
    std::atomic<qint64> consumed = 0;
    qsizetype largestPiece = 0;
    HttpHandlers handlers;
    handlers.stop = stop.get_token();
    handlers.bodyChunk = [&](const QByteArray& chunk) {
        largestPiece = std::max(largestPiece, chunk.size());
        // The consumer sleeps one microsecond per eight bytes: a 64 KiB chunk costs 8192 µs, so it
        // takes in about 8 MB/s.
        std::this_thread::sleep_for(std::chrono::microseconds(chunk.size() / 8));
        // The stop comes after 16 MiB have been consumed, and the client then reports the request
        // as cancelled.
        if ((consumed += chunk.size()) >= 16 << 20)
            stop.request_stop();
    };
    HttpRequest request;
    request.url = url("/endless");

    EXPECT_EQ(send(request, handlers).errorAs<HttpError>()->kind(), HttpError::Kind::cancelled);
    // What was sent but not yet consumed waits in a bounded buffer, not in memory without end.
    EXPECT_LT(qint64(server.endlessBytesSent()) - consumed, qint64(24) << 20);
    // Nor does it pile up behind the consumer, to arrive as one piece the size of the body.
    EXPECT_LE(largestPiece, qsizetype(4) << 20);
}

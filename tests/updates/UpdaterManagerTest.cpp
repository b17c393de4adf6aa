/*
 * Tests the update checker against local HTTP servers. FeedServer is a bare TCP listener that
 * gives one fixed response, and FakeApiServer supplies endless and trickling replies. Each test
 * stores a feed URL in a settings file inside a temporary folder, runs check to its end with
 * QCoro::waitFor, and inspects the result's kind, message and offered page. canCheckForUpdates
 * depends on the feed setting and on whether a check is running, and its change signal fires when
 * either changes.
 */
#include "support/AppTestSupport.h"

#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "support/FakeApiServer.h"
#include "support/TestSupport.h"
#include "updates/UpdaterManager.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Answers every request on 127.0.0.1 with one fixed HTTP response.
class FeedServer {
public:
    // Listens on an ephemeral port of the loopback address, so url() must be read after
    // construction to learn the port.
    FeedServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                // Data can arrive in pieces, so the reply waits for the blank line that ends the
                // request headers.
                if (!m_request.contains("\r\n\r\n"))
                    return;
                ++requests;
                // Content-Length matches the body and Connection: close is sent, so the client
                // reads exactly the body and then sees the socket close.
                socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" +
                              m_body);
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/feed.json").arg(m_server.serverPort()); }
    int requests = 0;

private:
    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    QByteArray m_request;
};

class UpdaterManagerTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, so settings written by one test never reach
    // another.
    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/updater-XXXXXX")};
    SettingsStore settings{folder.path() + QStringLiteral("/settings.json")};
    HttpClient http;
};
}

TEST_F(UpdaterManagerTest, CanCheckOnlyWithAFeedAndNoCheckRunning)
{
    UpdaterManager updater(settings, http);
    EXPECT_FALSE(updater.canCheckForUpdates());  // this build carries no feed

    FeedServer server(200, R"({"version": "9.0.0", "url": "https://example.org/mirvel"})");
    int changes = 0;
    QObject::connect(&updater, &UpdaterManager::canCheckForUpdatesChanged, [&] { ++changes; });
    settings.setString(UpdaterManager::feedSettingKey, server.url());
    EXPECT_TRUE(updater.canCheckForUpdates());

    QCoro::Task<UpdaterManager::CheckResult> running = updater.check(QStringLiteral("1.0.0"));
    EXPECT_FALSE(updater.canCheckForUpdates());
    QCoro::waitFor(running);
    EXPECT_TRUE(updater.canCheckForUpdates());
    // Three changes: the feed setting turns the ability on, the start of the check turns it off,
    // and the end turns it back on.
    EXPECT_EQ(changes, 3);

    for (const char* refused : {"ftp://example.org/feed", "http://example.org/feed.json"}) {
        settings.setString(UpdaterManager::feedSettingKey, QString::fromLatin1(refused));
        EXPECT_FALSE(updater.canCheckForUpdates()) << refused;
    }
}

TEST_F(UpdaterManagerTest, ComparesTheFeedVersionAndOffersOnlyHttpsPages)
{
    struct Case {
        QByteArray body;
        const char* current;
        UpdaterManager::CheckResult::Kind kind;
        const char* page;
    };
    // Versions compare by number in each component, so 1.10 is newer than 1.9.3. A page is offered
    // only when a newer version has an https URL. A version that is not a string, or a body that
    // is not JSON, fails the check.
    const Case cases[] = {
        {R"({"version": "1.2.0", "url": "https://example.org/get"})", "1.0.0",
         UpdaterManager::CheckResult::Kind::newerAvailable, "https://example.org/get"},
        {R"({"version": "1.10", "url": "https://example.org/get"})", "1.9.3",
         UpdaterManager::CheckResult::Kind::newerAvailable, "https://example.org/get"},
        // A page that is not https, or no page at all, is never offered.
        {R"({"version": "2.0.0", "url": "http://example.org/get"})", "1.0.0",
         UpdaterManager::CheckResult::Kind::newerAvailable, ""},
        {R"x({"version": "2.0.0", "url": "javascript:alert(1)"})x", "1.0.0",
         UpdaterManager::CheckResult::Kind::newerAvailable, ""},
        {R"({"version": "1.0.0", "url": "https://example.org/get"})", "1.0.0",
         UpdaterManager::CheckResult::Kind::upToDate, ""},
        {R"({"version": "0.9.9"})", "1.0.0", UpdaterManager::CheckResult::Kind::upToDate, ""},
        {R"({"version": 2})", "1.0.0", UpdaterManager::CheckResult::Kind::failed, ""},
        {"not json", "1.0.0", UpdaterManager::CheckResult::Kind::failed, ""},
    };
    for (const Case& test : cases) {
        FeedServer server(200, test.body);
        settings.setString(UpdaterManager::feedSettingKey, server.url());
        UpdaterManager updater(settings, http);
        const UpdaterManager::CheckResult result = QCoro::waitFor(updater.check(QString::fromLatin1(test.current)));
        EXPECT_EQ(result.kind, test.kind) << test.body.constData();
        EXPECT_EQ(result.url.toString(), QString::fromLatin1(test.page)) << test.body.constData();
        // Each check makes exactly one request to the feed.
        EXPECT_EQ(server.requests, 1);
    }
}

TEST_F(UpdaterManagerTest, ReportsAServerFailure)
{
    // A 500 status fails the check with a non-empty message, and afterwards a new check can start.
    FeedServer server(500, "{}");
    settings.setString(UpdaterManager::feedSettingKey, server.url());
    UpdaterManager updater(settings, http);
    const UpdaterManager::CheckResult result = QCoro::waitFor(updater.check(QStringLiteral("1.0.0")));
    EXPECT_EQ(result.kind, UpdaterManager::CheckResult::Kind::failed);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST_F(UpdaterManagerTest, AFeedThatNeverEndsIsDroppedWhileItArrives)
{
    FakeApiServer server;
    // 16 KiB of spaces sent over and over, with no end to the body.
    FakeApiServer::Reply endless = FakeApiServer::Reply::bytes(QByteArray(16 * 1024, ' '));
    endless.delivery = FakeApiServer::Delivery::endless;
    endless.cutAfter = 256u << 20;  // a client that never stops reading fails here instead of hanging
    server.script("GET", "/feed.json", endless);
    settings.setString(UpdaterManager::feedSettingKey, server.baseUrl() + QStringLiteral("/feed.json"));
    UpdaterManager updater(settings, http);

    const UpdaterManager::CheckResult result = QCoro::waitFor(updater.check(QStringLiteral("1.0.0")));

    EXPECT_EQ(result.kind, UpdaterManager::CheckResult::Kind::failed);
    EXPECT_EQ(result.message.toStdString(),
              "The update server sent more than 65.5 kB, more than an update notice can be. The check was stopped.");
    // Stopped long before the server would have given up.
    EXPECT_LT(server.endlessBytesSent(), 128u << 20);
    EXPECT_TRUE(updater.canCheckForUpdates());
}

// A feed sent a byte at a time never falls silent for long: the check gives up
// at its deadline and says which server was too slow, and a new check can start.
TEST_F(UpdaterManagerTest, AFeedThatTricklesIsGivenUpAtItsDeadline)
{
    FakeApiServer server;
    FakeApiServer::Reply trickling = FakeApiServer::Reply::json(200, R"({"version": "9.0.0", "url": "https://example.org"})");
    trickling.delivery = FakeApiServer::Delivery::trickle;
    server.script("GET", "/feed.json", trickling);
    settings.setString(UpdaterManager::feedSettingKey, server.baseUrl() + QStringLiteral("/feed.json"));
    // An 800 ms deadline; the expected message rounds it up and reports it as 1 second.
    UpdaterManager updater(settings, http, std::chrono::milliseconds(800));

    const UpdaterManager::CheckResult result = QCoro::waitFor(updater.check(QStringLiteral("1.0.0")));

    EXPECT_EQ(result.kind, UpdaterManager::CheckResult::Kind::failed);
    EXPECT_EQ(result.message, QStringLiteral("The server 127.0.0.1 was too slow: its answer was not complete after 1 "
                                             "second, so Mirvel stopped waiting."));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

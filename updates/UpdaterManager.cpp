#include "updates/UpdaterManager.h"

#include "BuildConfig.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVersionNumber>

namespace {
constexpr qint64 largestFeed = 64 * 1024;

UpdaterManager::CheckResult failure(QString message)
{
    return {UpdaterManager::CheckResult::Kind::failed, {}, {}, std::move(message)};
}
}

UpdaterManager::UpdaterManager(SettingsStore& settings, HttpClient& http, std::chrono::milliseconds deadline,
                               QObject* parent)
    : QObject(parent), m_settings(settings), m_http(http), m_deadline(deadline)
{
    connect(&m_settings, &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == feedSettingKey)
            refreshCanCheck();
    });
    refreshCanCheck();
}

QUrl UpdaterManager::feedURL() const
{
    const QString address = m_settings.stringValue(feedSettingKey).value_or(QStringLiteral(MIRVEL_UPDATE_FEED_TEXT));
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // The feed names the page a user is sent to download from, so it gets the
    // same https-only rule as every other online service.
    try {
        HttpClient::checkUrl(url);
    } catch (const HttpError&) {
        return {};
    }
    return url;
}

void UpdaterManager::refreshCanCheck()
{
    const bool can = !m_checking && !feedURL().isEmpty();
    if (can == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = can;
    emit canCheckForUpdatesChanged();
}

void UpdaterManager::setChecking(bool checking)
{
    m_checking = checking;
    refreshCanCheck();
}

QCoro::Task<UpdaterManager::CheckResult> UpdaterManager::check(QString currentVersion)
{
    const QUrl feed = feedURL();
    if (m_checking || feed.isEmpty())
        //: Update check refused because no update feed is configured or a check runs
        co_return failure(tr("Update checks are not available right now."));
    setChecking(true);
    HttpRequest request;
    request.url = feed;
    request.timeout = m_deadline;
    request.deadline = m_deadline;
    // A feed is dropped as soon as it outgrows any notice, not after it ended.
    request.largestReply = largestFeed;
    HttpReply reply;
    try {
        auto sending = m_http.send(std::move(request));
        reply = co_await sending;
    } catch (const HttpError& error) {
        setChecking(false);
        switch (error.kind()) {
        case HttpError::Kind::replyTooLarge:
            //: Update check failed because the server's answer never ended or was far too long; %1 is a size such as "65.5 kB"
            co_return failure(tr("The update server sent more than %1, more than an update notice can be. The check "
                                 "was stopped.")
                                  .arg(QLocale().formattedDataSize(largestFeed, 1, QLocale::DataSizeSIFormat)));
        case HttpError::Kind::tooSlow:
            co_return failure(error.message());
        default:
            //: Update check failed; %1 is the network error
            co_return failure(tr("Could not reach the update server: %1").arg(error.message()));
        }
    }
    setChecking(false);
    if (!reply.isSuccess())
        //: Update check failed: the server answered with an error; %1 is the HTTP status, such as 404
        co_return failure(tr("The update server answered with HTTP status %1.").arg(reply.status));
    const QByteArray& body = reply.body;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject feedObject = document.object();
    const QVersionNumber offered = QVersionNumber::fromString(feedObject.value(QStringLiteral("version")).toString());
    if (!document.isObject() || offered.isNull())
        //: Update check got an answer it cannot read
        co_return failure(tr("The update server sent an answer Mirvel cannot read."));

    if (QVersionNumber::compare(offered, QVersionNumber::fromString(currentVersion)) <= 0)
        co_return CheckResult{CheckResult::Kind::upToDate, offered.toString(), {}, {}};
    const QUrl page(feedObject.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const bool safePage = page.isValid() && page.scheme() == u"https" && !page.host().isEmpty();
    co_return CheckResult{CheckResult::Kind::newerAvailable, offered.toString(), safePage ? page : QUrl(), {}};
}

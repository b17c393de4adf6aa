/*
 * Checks a JSON feed for a newer version and reports the answer in a message box. The feed address
 * comes from the settings under feedSettingKey, or from a built-in default; only an http or https
 * URL with a host counts. canCheckForUpdates is true while such a URL exists and no check runs,
 * and it is re-emitted when the setting or the checking state changes. check fetches the feed,
 * compares its version with the running one and returns a CheckResult; checkForUpdates turns that
 * result into a window-modal box.
 */
#include "app/UpdaterManager.h"

#include "BuildConfig.h"
#include "platform/SettingsStore.h"
#include "views/common/TextStyle.h"

#include <QCoroNetworkReply>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QVersionNumber>

namespace {
// Feeds over 64 KiB are refused. Reading one byte more than the limit shows whether the body went
// past it.
constexpr qint64 largestFeed = 64 * 1024;
constexpr int feedTimeoutMs = 30'000;

UpdaterManager::CheckResult failure(QString message)
{
    // A failed result carries only its message; the version and page stay empty.
    return {UpdaterManager::CheckResult::Kind::failed, {}, {}, std::move(message)};
}
}

UpdaterManager::UpdaterManager(QObject* parent) : QObject(parent)
{
    // Redirects are followed only when they do not go from https down to http.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(&SettingsStore::standard(), &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == feedSettingKey)
            refreshCanCheck();
    });
    refreshCanCheck();
}

QUrl UpdaterManager::feedURL() const
{
    // A stored setting overrides the built-in address, and its surrounding whitespace is trimmed.
    const QString address = SettingsStore::standard().stringValue(feedSettingKey).value_or(QStringLiteral(MIRVEL_UPDATE_FEED_TEXT));
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const bool web = url.scheme() == u"https" || url.scheme() == u"http";
    // An empty QUrl means there is no usable feed, which disables checks.
    return url.isValid() && web && !url.host().isEmpty() ? url : QUrl();
}

void UpdaterManager::refreshCanCheck()
{
    const bool can = !m_checking && !feedURL().isEmpty();
    // Emits only when the value really changes.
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
    // Refuses to start a second check while one is running.
    if (m_checking || feed.isEmpty())
        //: Update check refused because no update feed is configured or a check runs
        co_return failure(tr("Update checks are not available right now."));
    setChecking(true);
    QNetworkRequest request(feed);
    request.setTransferTimeout(feedTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(co_await m_network.get(request));
    // Cleared as soon as the reply arrives, whatever its outcome.
    setChecking(false);

    if (reply->error() != QNetworkReply::NoError)
        //: Update check failed; %1 is the network error
        co_return failure(tr("Could not reach the update server: %1").arg(reply->errorString()));
    const QByteArray body = reply->read(largestFeed + 1);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject feedObject = document.object();
    const QVersionNumber offered = QVersionNumber::fromString(feedObject.value(QStringLiteral("version")).toString());
    // Size, shape and version are judged together. A body over 64 KiB, JSON that is not an object,
    // or a version that does not parse all give the same failure. Example: {"version": ""} gives a
    // null version.
    if (body.size() > largestFeed || !document.isObject() || offered.isNull())
        //: Update check got an answer it cannot read
        co_return failure(tr("The update server sent an answer Mirvel cannot read."));

    // Equal or older counts as up to date. Segments compare as numbers, so 1.10 offered against
    // 1.9 running is newer.
    if (QVersionNumber::compare(offered, QVersionNumber::fromString(currentVersion)) <= 0)
        co_return CheckResult{CheckResult::Kind::upToDate, offered.toString(), {}, {}};
    const QUrl page(feedObject.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // The download page is kept only for https with a host. Otherwise the result carries an empty
    // URL, and no open button is added.
    const bool safePage = page.isValid() && page.scheme() == u"https" && !page.host().isEmpty();
    co_return CheckResult{CheckResult::Kind::newerAvailable, offered.toString(), safePage ? page : QUrl(), {}};
}

QCoro::Task<> UpdaterManager::checkForUpdates(QWidget* window)
{
    // The window may close during the network wait; the QPointer then gives a null parent rather
    // than a dangling one.
    QPointer<QWidget> owner = window;
    auto checking = check(QStringLiteral(MIRVEL_VERSION_TEXT));
    const CheckResult result = co_await checking;
    auto* box = new QMessageBox(owner);
    // The box deletes itself when closed, so nothing else owns it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    //: Title of the update check's answer
    box->setWindowTitle(tr("Check for Updates"));
    switch (result.kind) {
    case CheckResult::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        //: Update check: no newer version
        box->setText(tr("Mirvel is up to date."));
        //: Update check: no newer version; %1 is the running version
        setPlainInformativeText(box, tr("You have the newest version, %1.").arg(QStringLiteral(MIRVEL_VERSION_TEXT)));
        break;
    case CheckResult::Kind::newerAvailable: {
        box->setIcon(QMessageBox::Information);
        //: Update check: a newer version exists; %1 is its version
        box->setText(tr("Mirvel %1 is available.").arg(result.version));
        //: Update check: a newer version exists; %1 is the running version
        setPlainInformativeText(box, tr("You have version %1. Update Mirvel through your package manager or from "
                                        "the download page.").arg(QStringLiteral(MIRVEL_VERSION_TEXT)));
        if (!result.url.isEmpty()) {
            //: Update check: opens the download page in the browser
            QPushButton* open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
            const QUrl page = result.url;
            connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
        }
        break;
    }
    case CheckResult::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        //: Update check failed
        box->setText(tr("Mirvel could not check for updates."));
        setPlainInformativeText(box, result.message);
        break;
    }
    box->addButton(QMessageBox::Ok);
    // open returns at once, so the coroutine ends while the box stays up.
    box->open();
}

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class HttpClient;
class SettingsStore;

// Finds out whether a newer Mirvel is out. Linux programs are updated by the
// package manager, so it never downloads or runs anything: it reads a small
// JSON feed {"version": "x.y.z", "url": "https://…"} from the address in the
// setting "updateFeedURL" (default: the build's MIRVEL_UPDATE_FEED; https only). No
// widgets: the view that asks shows the outcome (showUpdateCheck). Main thread;
// borrows the settings store and the HTTP client, which outlive it. A failed
// check is a result; a feed not read whole within seconds is one, naming the server.
class UpdaterManager : public QObject {
    Q_OBJECT
public:
    struct CheckResult {
        enum class Kind { upToDate, newerAvailable, failed };
        Kind kind = Kind::failed;
        QString version;  // newerAvailable: the feed's version
        QUrl url;         // newerAvailable: the download page, https only, else empty
        QString message;  // failed
    };

    static inline const QString feedSettingKey = QStringLiteral("updateFeedURL");
    // An update notice is a few hundred bytes: a feed still arriving after this is given up.
    static constexpr std::chrono::seconds feedDeadline{20};

    UpdaterManager(SettingsStore& settings, HttpClient& http, std::chrono::milliseconds deadline = feedDeadline,
                   QObject* parent = nullptr);

    // True while a feed is set and no check runs.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    QUrl feedURL() const;

    // Reads the feed and compares its version with `currentVersion`.
    QCoro::Task<CheckResult> check(QString currentVersion);

signals:
    void canCheckForUpdatesChanged();

private:
    void setChecking(bool checking);
    void refreshCanCheck();

    SettingsStore& m_settings;
    HttpClient& m_http;
    std::chrono::milliseconds m_deadline;
    bool m_checking = false;
    bool m_canCheckForUpdates = false;
};

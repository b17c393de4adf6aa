#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class SettingsStore;

// Finds out whether a newer Mirvel is out. Linux programs are updated by the
// package manager, so it never downloads or runs anything: it reads a small
// JSON feed {"version": "x.y.z", "url": "https://…"} from the address in the
// setting "updateFeedURL" (default: the build's MIRVEL_UPDATE_FEED; https only). No
// widgets: the view that asks shows the outcome (showUpdateCheck). Main thread;
// borrows the settings store, which outlives it. A failed check is a result.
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

    explicit UpdaterManager(SettingsStore& settings, QObject* parent = nullptr);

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
    QNetworkAccessManager m_network;
    bool m_checking = false;
    bool m_canCheckForUpdates = false;
};

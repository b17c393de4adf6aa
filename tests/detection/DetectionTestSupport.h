#pragma once

#include "detection/MeetingDetector.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace DetectionTest {
// Runs the event loop until `done` holds or the time is up; tells whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A settings store of its own, in a folder that goes away with it.
struct PrivateSettings {
    QTemporaryDir folder{TestSupport::temporaryRoot() + QStringLiteral("/settings-XXXXXX")};
    QString path() const { return folder.path() + QStringLiteral("/settings.json"); }
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(path());
};

// A clock the test moves by hand.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2031, 1, 1), QTime(10, 0), Qt::UTC);
    std::function<QDateTime()> function()
    {
        return [this] { return now; };
    }
};
}

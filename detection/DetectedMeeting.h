#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One candidate meeting found by meeting detection, waiting for the user's
// answer. A plain value: made whole by its producer, never changed after.
struct DetectedMeeting {
    // Where the meeting was found, with what identifies it there. Two sources
    // are equal when they are the same kind with equal payloads.
    struct Source {
        enum class Kind { calendar, appLaunch, browserWindow, manual };
        Kind kind = Kind::manual;
        QString eventID;      // calendar
        QString bundleID;     // appLaunch, browserWindow (empty when the window's owner is unknown)
        QString windowTitle;  // browserWindow, lower case
        bool operator==(const Source&) const = default;

        static Source calendar(QString eventID) { return {Kind::calendar, std::move(eventID), {}, {}}; }
        static Source appLaunch(QString bundleID) { return {Kind::appLaunch, {}, std::move(bundleID), {}}; }
        static Source browserWindow(QString bundleID, QString windowTitle)
        {
            return {Kind::browserWindow, {}, std::move(bundleID), std::move(windowTitle)};
        }
        static Source manual() { return {}; }
    };

    QUuid id;  // fresh for every detection, so two offers of one event differ
    QString title;
    QDateTime startTime;
    QStringList participants;
    std::optional<QUrl> conferenceURL;
    Source source;

    bool operator==(const DetectedMeeting&) const = default;
};

size_t qHash(const DetectedMeeting::Source& source, size_t seed = 0);
size_t qHash(const DetectedMeeting& meeting, size_t seed = 0);

// The short name of a meeting app or browser by its app id ("us.zoom.xos" gives
// "Zoom"); an id the table does not know is returned unchanged. Exact match.
QString appDisplayName(const QString& bundleID);

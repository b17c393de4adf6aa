#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One candidate meeting found by meeting detection, waiting for the user's answer.
struct DetectedMeeting {
    // Where the meeting was found, with what identifies it there.
    struct Source {
        enum class Kind { calendar, appLaunch, browserWindow, manual };
        Kind kind = Kind::manual;
        QString eventID;      // calendar
        QString bundleID;     // appLaunch, browserWindow
        QString windowTitle;  // browserWindow, lower case
        bool operator==(const Source&) const = default;
    };

    QUuid id;
    QString title;
    QDateTime startTime;
    QStringList participants;
    std::optional<QUrl> conferenceURL;
    Source source;

    bool operator==(const DetectedMeeting&) const = default;
};

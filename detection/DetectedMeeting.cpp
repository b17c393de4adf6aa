/*
 * Hashes detected meetings and their sources for Qt's hashed containers, and turns an app id into
 * a short display name.
 */
#include "detection/DetectedMeeting.h"

#include <QHash>

// Combines the kind with all three payload strings, the same fields the defaulted equality
// compares, so equal sources hash equal.
size_t qHash(const DetectedMeeting::Source& source, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(source.kind), source.eventID, source.bundleID, source.windowTitle);
}

size_t qHash(const DetectedMeeting& meeting, size_t seed)
{
    // The optional link is hashed as a presence flag plus its fully encoded text, so a missing
    // link and a present empty one give different inputs.
    const QString link = meeting.conferenceURL ? meeting.conferenceURL->toString(QUrl::FullyEncoded) : QString();
    return qHashMulti(seed, meeting.id, meeting.title, meeting.startTime, meeting.participants,
                      meeting.conferenceURL.has_value(), link, meeting.source);
}

QString appDisplayName(const QString& bundleID)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")},
        {QStringLiteral("com.microsoft.teams2"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.cisco.webex.meetings"), QStringLiteral("Webex")},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")},
        {QStringLiteral("com.apple.Safari"), QStringLiteral("Safari")},
        {QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome")},
        {QStringLiteral("com.google.Chrome.canary"), QStringLiteral("Chrome")},
        {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")},
        {QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge")},
        {QStringLiteral("company.thebrowser.Browser"), QStringLiteral("Arc")},
        {QStringLiteral("com.brave.Browser"), QStringLiteral("Brave")},
    };
    // Unknown ids fall back to themselves, e.g. "com.example.app" comes back as is; both Teams ids
    // give "Microsoft Teams" and Chrome Canary gives "Chrome".
    return names.value(bundleID, bundleID);
}

#pragma once

#include "library/Recording.h"

#include <QByteArray>
#include <QDateTime>

// Small builders shared by the library tests.
namespace LibraryTestData {
inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

inline Recording meeting(const QString& title, const QDateTime& startedAt = utc(2025, 3, 14, 9, 26, 53))
{
    Recording recording;
    recording.id = randomUuid();
    recording.title = title;
    recording.startedAt = startedAt;
    return recording;
}

inline TranscriptSegment segment(const QString& text, double start, double end,
                                 std::optional<QString> speakerId = std::nullopt)
{
    TranscriptSegment value;
    value.text = text;
    value.start = start;
    value.end = end;
    value.speakerId = std::move(speakerId);
    return value;
}

// A "metadata.json" text with the three required members and `extraMembers`
// (a comma-led list of members, or empty) appended.
inline QByteArray metadata(const QUuid& id, const QByteArray& extraMembers = {},
                           const QByteArray& startedAt = "2025-03-14T09:26:53Z")
{
    return "{\"id\": \"" + uuidText(id).toLatin1() + "\", \"title\": \"Standup\", \"startedAt\": \"" + startedAt
        + "\"" + extraMembers + "}";
}
}

#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The failure a manager's status holds for one meeting, read and dismissed the
// same way for the notes generation, the notes refinement and the chat. A
// `Status` has a `Kind::failed`, the `recordingId` it is about and the
// failure's `message`.

template <typename Status>
bool hasFailed(const Status& status)
{
    return status.kind == Status::Kind::failed;
}

// The message when the status failed for that meeting.
template <typename Status>
std::optional<QString> failureMessage(const Status& status, const QUuid& recordingId)
{
    if (hasFailed(status) && status.recordingId == recordingId)
        return status.message;
    return std::nullopt;
}

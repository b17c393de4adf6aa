#pragma once

#include "library/Recording.h"

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

// The "metadata.json" form of a meeting and the JSON forms of its nested types.
// Writing: pretty-printed, keys sorted at every level, dates as ISO 8601 UTC
// whole seconds, numbers JSON cannot hold written as 0. Reading is strict as the
// format demands: any member of the wrong type rejects the whole record.

// Why a JSON text could not be read as the expected value.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace RecordingJson {
QByteArray encode(const Recording& recording);
// Throws JsonDecodeError.
Recording decode(QByteArrayView json);

QByteArray encode(const MeetingNotes& notes);
MeetingNotes decodeNotes(QByteArrayView json);
Critique decodeCritique(QByteArrayView json);
ClarificationQuestion decodeClarificationQuestion(QByteArrayView json);

// "2025-03-14T09:26:53Z"
QString formatDate(const QDateTime& date);
// Throws JsonDecodeError when the text is not in that form.
QDateTime parseDate(QStringView text);
}

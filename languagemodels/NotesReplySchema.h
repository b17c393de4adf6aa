#pragma once

#include "library/MeetingNotes.h"
#include "library/SettingsEnums.h"

#include <QJsonObject>

#include <optional>

// The notes a model returns, whichever engine asked: every engine's reply
// becomes this record and `makeMeetingNotes` maps it.
struct RawMeetingNotes {
    struct RawTopic {
        QString title;
        QStringList bullets;
    };
    struct RawAction {
        QString description;
        std::optional<QString> assignee;
        std::optional<QString> due;
    };

    QString summary;
    QList<RawTopic> topics;
    QStringList decisions;
    QList<RawAction> actionItems;
    QStringList openQuestions;
    QStringList nextSteps;
    std::optional<QStringList> keyTakeaways;

    // The JSON the cloud and local engines are asked for (snake_case keys).
    // Only "summary" is required; a missing, null or malformed list reads as
    // empty, so one bad element empties its own list and nothing else. Throws
    // JsonDecodingError when the text is not a JSON object with a string "summary".
    static RawMeetingNotes decode(const QByteArray& json);
};

// The JSON Schema the cloud engines send to force the shape of the notes reply.
// Built once; any thread.
const QJsonObject& meetingNotesJSONSchema();

// The program's notes from a model's reply: new item ids, no time ranges, now as
// `generatedAt`, and the key takeaways that hold more than horizontal white
// space (none when no entry does).
MeetingNotes makeMeetingNotes(const RawMeetingNotes& raw, const QString& provider, NotesTemplate notesTemplate);

#pragma once

#include "library/ChatMessage.h"
#include "library/MeetingNotes.h"
#include "library/SettingsEnums.h"
#include "library/TranscriptSegment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One meeting. A plain value: a change reaches others only when the changed copy
// is saved through RecordingStore. An absent optional field and an empty one are
// different values and stay so through "metadata.json".
struct Recording {
    QUuid id;
    QString title;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<QString> transcript;
    std::optional<QString> transcriptLanguage;
    std::optional<TranscriptionSource> transcriptSource;
    std::optional<QList<ChatMessage>> chatHistory;
    std::optional<QStringList> participants;
    std::optional<MeetingNotes> notes;
    std::optional<QString> notesPrompt;
    std::optional<QString> mediaFilename;
    std::optional<QList<TranscriptSegment>> segments;
    std::optional<SpeakerNames> speakerNames;
    std::optional<QString> userNotes;
    std::optional<QString> userNotesLanguage;

    bool operator==(const Recording&) const = default;

    // The title of a meeting that was given none.
    static QString untitledTitle();
    // The name of the media file in the meeting's folder (RecordingStore::mediaPath):
    // `mediaFilename`, or "recording.mp4" when that is absent or would leave the folder.
    QString mediaFileName() const;
    // A name that stays inside the folder it is joined to: not empty, ".", ".."
    // and without "/".
    static bool isBareFileName(QStringView name);

    // Sets `startedAt` and `endedAt` as the library keeps dates, in whole
    // seconds: the start cut to its second and the end that many whole seconds
    // (cut toward zero) after it as lie between `start` and `end`, so that the
    // duration reads the same before a save and after a reload.
    void setSpan(const QDateTime& start, const QDateTime& end);

    // The transcript with speakers, one line per run of one speaker, for the
    // language models; falls back to `transcript` when no segment has a speaker.
    std::optional<QString> speakerAttributedTranscript() const;
    // The stored name when present and not empty, else the id; "Unknown" without an id.
    QString speakerDisplayName(const std::optional<QString>& speakerId) const;
};

size_t qHash(const Recording& value, size_t seed = 0) noexcept;

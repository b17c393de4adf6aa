/*
 * Builds the Recording fixtures the export tests use, all starting from bareMeeting on the same
 * date, and fixes the default locale so date lines come out the same every run. fullMeeting fills
 * every field, including fields the exports must leave out, while each smaller builder leaves one
 * part empty or missing. meetingShapes lists six builders by name, so a test can loop over them
 * and load golden files named after each shape. Tests that check dates call useBritishLocale
 * first, because QLocale::setDefault changes state for the whole process.
 */
#pragma once

#include "export/ExportFormat.h"
#include "library/Recording.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <ostream>

// Failures show texts as text rather than as UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Meetings in the shapes the exports must handle, and the fixed locale their
// date lines are written in (en_GB: "14 March 2025 09:26").
namespace ExportTestData {
inline void useBritishLocale()
{
    // This sets the default for the whole process, so it stays in force for later tests until
    // another call changes it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

// Local wall-clock time, so the date line reads the same in every time zone.
inline QDateTime localTime(int hour, int minute, int second)
{
    // No time zone is given, so this is local time; every fixture and every chat message falls on
    // 14 March 2025.
    return QDateTime(QDate(2025, 3, 14), QTime(hour, minute, second));
}

inline ChatMessage message(ChatMessage::Role role, const QString& content)
{
    ChatMessage value;
    value.role = role;
    value.content = content;
    value.timestamp = localTime(10, 0, 0);
    return value;
}

inline MeetingNotes::ActionItem actionItem(const QString& description, std::optional<QString> assignee,
                                           std::optional<QString> due)
{
    MeetingNotes::ActionItem item;
    item.description = description;
    item.assignee = std::move(assignee);
    item.due = std::move(due);
    return item;
}

inline Recording bareMeeting(const QString& title)
{
    Recording recording;
    recording.id = randomUuid();
    recording.title = title;
    // The start time has seconds, and the date line shows only minutes, so it reads 09:26.
    recording.startedAt = localTime(9, 26, 53);
    return recording;
}

// Everything filled in, including the fields no export may show: key takeaways,
// time ranges, speaker names, segments, the user's own notes, the provider.
inline Recording fullMeeting()
{
    Recording recording = bareMeeting(QStringLiteral("Weekly sync"));
    // 125 900 ms is 2 min 5.9 sec; the expected "Duration: 2 min 5 sec" shows the fraction is cut,
    // not rounded.
    recording.endedAt = recording.startedAt.addMSecs(125'900);
    recording.participants = QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")};
    recording.transcriptLanguage = QStringLiteral("es");
    recording.transcript = QStringLiteral("Hola a todos.\nEl presupuesto está aprobado.");
    TranscriptSegment segment;
    segment.text = QStringLiteral("Hola a todos.");
    segment.speakerId = QStringLiteral("SPEAKER_00");
    recording.segments = QList<TranscriptSegment>{segment};
    // "Zed Hidden" appears in no expected paragraph, so finding it in an export means the speaker
    // map was rendered.
    recording.speakerNames = SpeakerNames{{QStringLiteral("SPEAKER_00"), QStringLiteral("Zed Hidden")}};
    recording.userNotes = QStringLiteral("my private scribbles");

    MeetingNotes notes;
    notes.summary = QStringLiteral("Budget approved.\nHiring paused until May.");
    notes.decisions = {QStringLiteral("Ship 2.0 in April"), QStringLiteral("Drop the beta")};
    // Covers three assignee/due combinations: both set, assignee only, and both as empty strings
    // rather than nullopt. The expected output shows "(@Ana, due Friday)", "(@Bo)" and nothing, so
    // an empty string is treated like a missing one.
    notes.actionItems = {actionItem(QStringLiteral("Send deck"), QStringLiteral("Ana"), QStringLiteral("Friday")),
                         actionItem(QStringLiteral("Book room"), QStringLiteral("Bo"), std::nullopt),
                         actionItem(QStringLiteral("Read report"), QString(), QString())};
    notes.actionItems[0].timeRange = TimeRange{61, 75};
    MeetingNotes::Topic budget;
    budget.title = QStringLiteral("Budget");
    budget.bullets = {QStringLiteral("Q3 is flat"), QStringLiteral("Travel cut 20%")};
    budget.timeRange = TimeRange{0, 3725};
    MeetingNotes::Topic hiring;
    hiring.title = QStringLiteral("Hiring");
    // Hiring has no bullets, so in the output its label is followed straight by the blank line.
    notes.topics = {budget, hiring};
    notes.openQuestions = {QStringLiteral("Who owns QA?")};
    notes.nextSteps = {QStringLiteral("Review in two weeks")};
    notes.keyTakeaways = QStringList{QStringLiteral("Takeaway never exported")};
    notes.provider = QStringLiteral("Provider never exported");
    notes.templateRaw = QStringLiteral("briefing");
    notes.generatedAt = localTime(11, 0, 0);
    recording.notes = notes;

    recording.chatHistory = QList<ChatMessage>{message(ChatMessage::Role::user, QStringLiteral("Hi")),
                                               message(ChatMessage::Role::assistant,
                                                       QStringLiteral("Hello! The budget was approved."))};
    return recording;
}

// Still being captured (no end), no participants, an empty language code, no notes.
inline Recording meetingWithoutNotes()
{
    // endedAt stays unset, while participants and language are set but empty, so the header covers
    // both absent and empty fields.
    Recording recording = bareMeeting(QStringLiteral("Standup"));
    recording.participants = QStringList{};
    recording.transcriptLanguage = QString();
    recording.transcript = QStringLiteral("All good here.");
    recording.chatHistory = QList<ChatMessage>{message(ChatMessage::Role::user, QStringLiteral("Anything blocked?"))};
    return recording;
}

inline Recording meetingWithEmptySummary()
{
    Recording recording = bareMeeting(QStringLiteral("Quiet call"));
    // The notes object exists but every field is default, so a notes selection still yields the
    // Summary heading over an empty summary.
    recording.endedAt = recording.startedAt.addSecs(42);
    recording.notes = MeetingNotes{};
    recording.transcript = QStringLiteral("Silence.");
    return recording;
}

inline Recording meetingWithDueOnlyActionItem()
{
    Recording recording = bareMeeting(QStringLiteral("Deck review"));
    recording.endedAt = recording.startedAt.addSecs(3600);
    MeetingNotes notes;
    notes.summary = QStringLiteral("Deck is nearly done.");
    // Assignee missing but due set is the one combination that fullMeeting leaves out.
    notes.actionItems = {actionItem(QStringLiteral("Send deck"), std::nullopt, QStringLiteral("Friday"))};
    recording.notes = notes;
    recording.chatHistory = QList<ChatMessage>{message(ChatMessage::Role::assistant, QStringLiteral("Noted."))};
    return recording;
}

inline Recording meetingWithEmptyTranscript()
{
    Recording recording = bareMeeting(QStringLiteral("Muted"));
    // The transcript is empty, yet a transcript selection still yields its heading and blank
    // lines.
    recording.transcript = QString();
    return recording;
}

inline Recording meetingWithEmptyChat()
{
    Recording recording = bareMeeting(QStringLiteral("No questions"));
    recording.participants = QStringList{QStringLiteral("Ana")};
    // The chat history is present but empty, and a chat selection adds nothing for it.
    recording.chatHistory = QList<ChatMessage>{};
    return recording;
}

// Pairs a shape's name with its builder; the name is also the stem of that shape's golden files.
struct MeetingShape {
    const char* name;
    Recording (*make)();
};

inline const MeetingShape meetingShapes[] = {
    {"full", fullMeeting},
    {"no-notes", meetingWithoutNotes},
    {"empty-summary", meetingWithEmptySummary},
    {"due-only", meetingWithDueOnlyActionItem},
    {"empty-transcript", meetingWithEmptyTranscript},
    {"empty-chat", meetingWithEmptyChat},
};
}

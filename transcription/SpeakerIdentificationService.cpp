/*
 * Names diarized speakers by asking a chat engine. `identify` collects the speaker labels still
 * unnamed, builds a bounded excerpt of merged turns with `speakerExcerpt`, and builds a question
 * with `identificationQuestion`. It asks the engine once and keeps only the parsed mappings that
 * pass the confidence, label and name checks. No engine, no excerpt or no plausible name ends in
 * an empty Outcome, while a failed request or an unreadable reply ends in an Outcome with a
 * reason. `mergeIdentifiedNames` folds accepted names into the stored names and participants
 * without overwriting names already set.
 */
#include "transcription/SpeakerIdentificationService.h"

#include "platform/Diagnostics.h"
#include "platform/Graphemes.h"
#include "platform/UserFacingError.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace SpeakerIdentificationService {
namespace {

const QString area = QStringLiteral("speakerID");
// This is the budget, in user-perceived characters, for the in-order part of the excerpt. Turns
// added afterwards to cover every speaker may go past it.
constexpr int excerptBudget = 7000;
// Longer turns are cut to this many characters, plus an ellipsis, in the excerpt.
constexpr int longestTurnText = 600;
// Each speaker is topped up to this many turns, even beyond the budget.
constexpr int turnsPerSpeaker = 2;
constexpr int notesLength = 500;
constexpr int loggedReplyLength = 300;
// The same 0.7 the question asks the engine to respect; entries below it are dropped here anyway.
constexpr double leastConfidence = 0.7;

const QString instructions = QStringLiteral(
    "\n\n"
    "Evidence you may use:\n"
    "- A speaker being addressed by name right before/after their turn (\"gracias, Elena\" followed by Speaker 2 "
    "talking strongly suggests Speaker 2 is Elena).\n"
    "- Self-introductions (\"hola, soy Tomás\").\n"
    "- Matching the participant list to roles/content of what each speaker says.\n"
    "\n"
    "Rules:\n"
    "- Only include a mapping when the evidence is clear. Omit speakers you can't identify — partial results are "
    "fine, wrong names are NOT.\n"
    "- Names must be actual personal names from the evidence. Never invent names, never use roles (\"the "
    "manager\"), placeholders, or model names.\n"
    "- Two speaker labels may map to the same name only if diarization clearly split one person.\n"
    "\n"
    "Reply with ONLY this JSON (no commentary, no markdown fences):\n"
    "{\"speakers\": [{\"id\": \"Speaker 1\", \"name\": \"Elena\", \"confidence\": 0.9}]}\n"
    "Confidence is 0.0–1.0. Omit entries below 0.7 entirely.");

// These are matched as lowercase substrings, so any name containing one of them, even inside a
// longer word, is rejected.
const QStringList notNames = {
    "speaker", "hablante", "unknown", "desconocido", "participant", "participante", "persona", "person",
    "user",    "usuario",  "null",    "assistant",   "model",       "claude",       "gpt",     "qwen",
};

struct Turn {
    QString label;
    QString text;
};

QList<Turn> turnsOf(const QList<TranscriptSegment>& segments)
{
    QList<Turn> turns;
    for (const TranscriptSegment& segment : segments) {
        // Segments without a speaker label are skipped, so same-label turns on either side of them
        // merge.
        if (!segment.speakerId)
            continue;
        // Consecutive segments from the same speaker join into one turn, separated by a space.
        if (!turns.isEmpty() && turns.last().label == *segment.speakerId)
            turns.last().text += QLatin1Char(' ') + segment.text;
        else
            turns.append({*segment.speakerId, segment.text});
    }
    return turns;
}

}

QString speakerExcerpt(const QList<TranscriptSegment>& segments, const QSet<QString>& speakers)
{
    const QList<Turn> turns = turnsOf(segments);
    if (turns.isEmpty())
        return {};
    std::vector<bool> taken(std::size_t(turns.size()), false);
    int spent = 0;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        // The cost counts the label, the text and 3 more for the separator and newline. It uses
        // the full text, even though long lines are shortened later.
        const int cost = graphemeCount(turns[i].label) + graphemeCount(turns[i].text) + 3;
        // The loop stops at the first turn that does not fit, so the budgeted part is a contiguous
        // opening of the meeting.
        if (spent + cost > excerptBudget)
            break;
        spent += cost;
        taken[std::size_t(i)] = true;
    }
    for (const QString& label : speakers) {
        int count = 0;
        for (qsizetype i = 0; i < turns.size(); ++i)
            count += taken[std::size_t(i)] && turns[i].label == label;
        // The speaker's earliest untaken turns are added until it has two, so a speaker first
        // heard late still appears.
        for (qsizetype i = 0; i < turns.size() && count < turnsPerSpeaker; ++i)
            if (!taken[std::size_t(i)] && turns[i].label == label) {
                taken[std::size_t(i)] = true;
                ++count;
            }
    }
    QStringList lines;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (!taken[std::size_t(i)])
            continue;
        const QString& text = turns[i].text;
        // For example, a 900-character turn is shown as its first 600 characters plus '…'.
        const QString shown = graphemeCount(text) > longestTurnText
                                  ? firstGraphemes(text, longestTurnText) + QStringLiteral("…")
                                  : text;
        lines.append(turns[i].label + QStringLiteral(": ") + shown);
    }
    return lines.join(QLatin1Char('\n'));
}

QString identificationQuestion(const QStringList& speakersToIdentify, const std::optional<QStringList>& participants,
                               const std::optional<QString>& userNotes)
{
    QStringList sorted = speakersToIdentify;
    // The labels are sorted, so the question lists them in a fixed order whatever the set's
    // iteration order.
    std::sort(sorted.begin(), sorted.end());
    QStringList context;
    if (participants && !participants->isEmpty())
        context.append(QStringLiteral("Known meeting participants: ") + participants->join(QStringLiteral(", "))
                       + QLatin1Char('.'));
    // Notes are trimmed and cut to 500 characters; empty notes add no line.
    const QString notes = userNotes ? userNotes->trimmed() : QString();
    if (!notes.isEmpty())
        context.append(QStringLiteral("The user's own meeting notes (may mention who attended): ")
                       + firstGraphemes(notes, notesLength));
    return QStringLiteral("Task: identify the real names of the diarized speakers in this transcript.\n\n"
                          "Speakers to identify: ")
           + sorted.join(QStringLiteral(", ")) + QStringLiteral(".\n") + context.join(QLatin1Char('\n'))
           + instructions;
}

std::optional<Reply> parseSpeakerReply(const QString& reply)
{
    // The text from the first '{' to the last '}' is taken, so prose or fences around the JSON are
    // ignored.
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue speakers = document.object().value(QStringLiteral("speakers"));
    if (!speakers.isArray())
        return std::nullopt;
    Reply parsed;
    for (const QJsonValue entry : speakers.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue id = object.value(QStringLiteral("id")), name = object.value(QStringLiteral("name")),
                         confidence = object.value(QStringLiteral("confidence"));
        // One malformed entry rejects the whole reply, not just that entry.
        if (!entry.isObject() || !id.isString() || !name.isString() || !confidence.isDouble())
            return std::nullopt;
        parsed.speakers.append({id.toString(), name.toString(), confidence.toDouble()});
    }
    return parsed;
}

bool isPlausiblePersonName(const QString& name)
{
    const QString trimmed = name.trimmed();
    const int length = graphemeCount(trimmed);
    // For example, "Al" passes at 2 characters, "A" fails, and anything over 40 characters fails.
    if (length < 2 || length > 40)
        return false;
    const QString lower = trimmed.toLower();
    return std::none_of(notNames.begin(), notNames.end(), [&](const QString& word) { return lower.contains(word); });
}

void mergeIdentifiedNames(const SpeakerNames& identified, SpeakerNames& speakerNames,
                          std::optional<QStringList>& participants)
{
    QStringList people = participants.value_or(QStringList());
    for (auto it = identified.cbegin(); it != identified.cend(); ++it) {
        // A label that already has a non-empty name keeps it; an empty or missing name gets the
        // new one.
        if (speakerNames.value(it.key()).isEmpty())
            speakerNames.insert(it.key(), it.value());
        // Participants gain each new name once, compared case-insensitively.
        if (!people.contains(it.value(), Qt::CaseInsensitive))
            people.append(it.value());
    }
    // An empty list is stored as no participants.
    participants = people.isEmpty() ? std::nullopt : std::optional<QStringList>(people);
}

QCoro::Task<Outcome> identify(QList<TranscriptSegment> segments, SpeakerNames existingNames,
                              std::optional<QStringList> participants, std::optional<QString> userNotes,
                              SpeakerIdentificationChatFactory makeChat)
{
    // All labelled speakers go into the excerpt, named ones included, while only unnamed ones are
    // asked about.
    QSet<QString> speakers;
    for (const TranscriptSegment& segment : segments)
        if (segment.speakerId)
            speakers.insert(*segment.speakerId);
    QStringList toIdentify;
    for (const QString& speaker : speakers)
        if (existingNames.value(speaker).isEmpty())
            toIdentify.append(speaker);
    // There is nothing to ask when every speaker already has a name.
    if (toIdentify.isEmpty())
        co_return Outcome{};

    // No engine to ask is a choice in the settings, not a failure.
    std::unique_ptr<ChatProvider> chat;
    try {
        // Any exception from the factory is treated like no engine being chosen.
        chat = makeChat();
    } catch (...) {
        co_return Outcome{};
    }
    if (!chat)
        co_return Outcome{};
    QString excerpt = speakerExcerpt(segments, speakers);
    if (excerpt.isEmpty())
        co_return Outcome{};
    QString question = identificationQuestion(toIdentify, participants, userNotes);

    QString reply;
    try {
        auto asked = chat->answer(std::move(excerpt), QList<ChatMessage>(), std::move(question));
        reply = co_await asked;
    } catch (...) {
        // The failure is logged and returned as the reason, and the names stay unchanged.
        const QString reason = failureText(std::current_exception());
        Diagnostics::print(area, QStringLiteral("naming failed, the speakers stay unnamed: ") + reason);
        co_return Outcome{std::nullopt, reason};
    }
    const std::optional<Reply> parsed = parseSpeakerReply(reply);
    if (!parsed) {
        // Only the first 300 characters of the reply are logged.
        Diagnostics::print(area, QStringLiteral("couldn't parse identification reply: ")
                                     + firstGraphemes(reply, loggedReplyLength));
        //: Why speakers were left unnamed: the chat engine's answer held no readable names; %1 is the engine, e.g. "Claude"
        co_return Outcome{std::nullopt, QCoreApplication::translate("SpeakerIdentificationService",
                                                                    "The answer from %1 held no names Mirvel could read.")
                                            .arg(chat->label())};
    }
    SpeakerNames accepted;
    for (const Mapping& mapping : parsed->speakers)
        if (mapping.confidence >= leastConfidence && toIdentify.contains(mapping.id)
            && isPlausiblePersonName(mapping.name))
            accepted.insert(mapping.id, mapping.name);
    // Accepting no names gives an empty Outcome, not a failure.
    if (accepted.isEmpty())
        co_return Outcome{};
    QStringList entries;
    for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
        entries.append(it.key() + QStringLiteral(" → ") + it.value());
    Diagnostics::print(area, QStringLiteral("identified: ") + entries.join(QStringLiteral(", ")));
    co_return Outcome{accepted, std::nullopt};
}

}

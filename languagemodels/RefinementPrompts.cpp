/*
 * Builds the text prompts for the critique, clarification and refinement passes, each a fixed
 * instruction block followed by the transcript and the draft notes written as compact JSON. The
 * serializer appends straight into one QByteArray. ObjectWriter opens a brace, puts each member's
 * quoted key after a comma when it is not the first, and closes the brace when it goes out of
 * scope. Small writers for strings, numbers and lists append the values in place. The refine
 * prompt also carries the critic's findings and the user's answers as plain-text blocks, each with
 * a placeholder when it would be empty.
 */
#include "languagemodels/RefinementPrompts.h"

#include "languagemodels/HorizontalSpace.h"

#include <charconv>
#include <cmath>

namespace {

// Seconds between the Unix epoch and 1 January 2001, the reference date the
// draft's dates count from.
constexpr double referenceDateOffset = 978307200.0;

// Quotes text as a JSON string by walking its UTF-8 bytes. Quotes, backslashes, the slash and the
// five named control characters get short escapes, and every other byte is copied, so multi-byte
// characters pass through unescaped.
void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// Shortest round-trip digits without an exponent; whole numbers without ".0".
void writeNumber(QByteArray& out, double value)
{
    // JSON has no spelling for NaN or the infinities, so they are written as 0.
    if (!std::isfinite(value))
        value = 0;
    // In fixed notation a finite double runs to a few hundred characters at most, which this
    // buffer holds; the smallest subnormals need over 320 digits after the point.
    char buffer[400];
    // With a format but no precision, to_chars gives the shortest digits that read back as the
    // same double, e.g. 0.5 as 0.5 and 3.0 as 3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr - buffer);
}

// Writes a JSON array, handing each element to the given writer and putting commas only between
// elements; an empty list gives [].
template <typename Item, typename Write>
void writeList(QByteArray& out, const QList<Item>& list, Write write)
{
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        write(out, list[i]);
    }
    out += ']';
}

void writeStrings(QByteArray& out, const QStringList& list)
{
    writeList(out, list, writeString);
}

// Writes `"key":` after a comma when the object already has members.
class ObjectWriter {
public:
    // The constructor opens the brace and the destructor closes it, so an object is complete only
    // once its writer goes out of scope.
    explicit ObjectWriter(QByteArray& out) : m_out(out) { m_out += '{'; }
    ~ObjectWriter() { m_out += '}'; }
    QByteArray& key(const char* name)
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
        writeString(m_out, QString::fromLatin1(name));
        m_out += ':';
        // Returning the buffer lets the caller write the value straight after the colon.
        return m_out;
    }

private:
    QByteArray& m_out;
    bool m_first = true;
};

void writeTimeRange(QByteArray& out, const TimeRange& range)
{
    ObjectWriter object(out);
    writeNumber(object.key("start"), range.start);
    writeNumber(object.key("end"), range.end);
}

void writeTopic(QByteArray& out, const MeetingNotes::Topic& topic)
{
    ObjectWriter object(out);
    writeString(object.key("title"), topic.title);
    writeStrings(object.key("bullets"), topic.bullets);
    // An absent time range is left out entirely rather than written as null, and the action item's
    // optional members are treated the same way.
    if (topic.timeRange)
        writeTimeRange(object.key("timeRange"), *topic.timeRange);
}

void writeActionItem(QByteArray& out, const MeetingNotes::ActionItem& item)
{
    ObjectWriter object(out);
    writeString(object.key("description"), item.description);
    if (item.assignee)
        writeString(object.key("assignee"), *item.assignee);
    if (item.due)
        writeString(object.key("due"), *item.due);
    if (item.timeRange)
        writeTimeRange(object.key("timeRange"), *item.timeRange);
}

// Appends the transcript and the draft after the instructions. The instructions end with the
// transcript header, so the transcript sits between its own header and end marker.
QString withDraft(const QString& instructions, const QString& transcript, const MeetingNotes& notes)
{
    return instructions + transcript
         + QStringLiteral("\n--- END TRANSCRIPT ---\n\n--- DRAFT NOTES (JSON) ---\n") + draftJSON(notes)
         + QStringLiteral("\n--- END DRAFT NOTES ---");
}

QString critiqueBlock(const QList<Critique>& critiques)
{
    // A placeholder keeps the findings section from being empty when the critic returned nothing.
    if (critiques.isEmpty())
        return QStringLiteral("(no critique provided)");
    QStringList lines;
    for (const Critique& critique : critiques) {
        QString line = QStringLiteral("- [") + critique.section + QStringLiteral("] ") + critique.issue;
        // For example, section topics, issue Budget not covered and suggestion Add a topic give "-
        // [topics] Budget not covered (suggested fix: Add a topic)".
        if (critique.suggestion)
            line += QStringLiteral(" (suggested fix: ") + *critique.suggestion + QLatin1Char(')');
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString answersBlock(const QList<ClarificationAnswer>& answers)
{
    QStringList entries;
    for (const ClarificationAnswer& answer : answers) {
        // Answers that isHorizontallyBlank reports as blank are skipped along with their
        // questions, so a list holding only blank answers also yields the placeholder.
        if (!isHorizontallyBlank(answer.answer))
            entries.append(QStringLiteral("Q: ") + answer.question + QStringLiteral("\nA: ") + answer.answer);
    }
    if (entries.isEmpty())
        return QStringLiteral("(no clarifications provided)");
    return entries.join(QStringLiteral("\n\n"));
}

}  // namespace

QString draftJSON(const MeetingNotes& notes)
{
    QByteArray out;
    {
        // The inner scope ends the writer, which appends the closing brace before the buffer is
        // turned into a string.
        ObjectWriter object(out);
        writeString(object.key("summary"), notes.summary);
        writeList(object.key("topics"), notes.topics, writeTopic);
        writeStrings(object.key("decisions"), notes.decisions);
        writeList(object.key("actionItems"), notes.actionItems, writeActionItem);
        writeStrings(object.key("openQuestions"), notes.openQuestions);
        writeStrings(object.key("nextSteps"), notes.nextSteps);
        // Seconds since the reference date, fractional to the millisecond: notes generated one
        // minute after it are written as 60.
        writeNumber(object.key("generatedAt"),
                    notes.generatedAt.toMSecsSinceEpoch() / 1000.0 - referenceDateOffset);
        writeString(object.key("provider"), notes.provider);
        // The optional members come last and are written only when present.
        if (notes.keyTakeaways)
            writeStrings(object.key("keyTakeaways"), *notes.keyTakeaways);
        if (notes.templateRaw)
            writeString(object.key("templateRaw"), *notes.templateRaw);
    }
    return QString::fromUtf8(out);
}

QString buildCritiquePrompt(const QString& transcript, const MeetingNotes& notes)
{
    // Built once on the first call and reused afterwards, like the other prompts' instructions.
    static const QString instructions = QStringLiteral(
        "You are a meeting-notes reviewer. Given the transcript and a draft of structured meeting notes, identify gaps, vague items, and inaccuracies.\n"
        "\n"
        "Focus on:\n"
        "1. Vague action items — no clear what / when / who. Suggest concrete alternatives or flag as too vague to include.\n"
        "2. Decisions that read as suggestions or opinions, not actual decisions.\n"
        "3. Open questions that have an obvious owner you missed.\n"
        "4. Missing topics that were clearly discussed.\n"
        "5. Action items with phantom assignees (names not in the transcript).\n"
        "\n"
        "Return at most 5 critiques. If the notes are already good, return an empty list. Respond in the same language as the transcript.\n"
        "\n"
        "--- MEETING TRANSCRIPT ---\n");
    return withDraft(instructions, transcript, notes);
}

QString buildClarificationPrompt(const QString& transcript, const MeetingNotes& notes)
{
    static const QString instructions = QStringLiteral(
        "You are a meeting-notes assistant. The user has the transcript below and a draft of structured notes. Some parts may be ambiguous, vague, or missing context that only a participant can supply.\n"
        "\n"
        "Generate at most 5 questions to ask the user that would meaningfully improve the notes. Each question MUST be answerable in under 20 seconds and MUST be about something genuinely unclear in the transcript — not nice-to-have polish. Prioritize:\n"
        "1. Action items missing a date or an assignee.\n"
        "2. Decisions where the specifics weren't said out loud (e.g. \"we'll use the new tool\" — which tool?).\n"
        "3. Acronyms or jargon that need expansion for someone who wasn't in the meeting.\n"
        "4. Open questions that probably have an obvious answer the user can quickly confirm.\n"
        "\n"
        "For each question include:\n"
        "- question: the question text, in the transcript's language.\n"
        "- context: a short transcript snippet (≤ 25 words) showing what this is about.\n"
        "- suggestedAnswer: your best-guess one-sentence answer drawn from the transcript, in the transcript's language. This pre-fills the user's text field so they can edit instead of typing from scratch. Use an empty string ONLY if the transcript truly gives you nothing to work with.\n"
        "\n"
        "If the notes are already clear and complete, return an empty list. Be honest — don't manufacture questions.\n"
        "\n"
        "--- MEETING TRANSCRIPT ---\n");
    return withDraft(instructions, transcript, notes);
}

// Lays out its own sections instead of using withDraft: the transcript, the draft labelled as
// initial, the critic's findings, then the user's answers, each between start and end markers.
QString buildRefinePrompt(const QString& transcript, const MeetingNotes& notes, const QList<Critique>& critiques,
                          const QList<ClarificationAnswer>& answers)
{
    static const QString instructions = QStringLiteral(
        "You are a meeting analyst. The user has reviewed your initial draft of notes and provided clarifications and/or critiques. Produce a refined version of the notes that incorporates the feedback.\n"
        "\n"
        "Important:\n"
        "- Don't invent facts the transcript doesn't support.\n"
        "- If a user's answer contradicts the transcript, prefer the user's answer — they were in the meeting.\n"
        "- Keep the same JSON structure as the draft. Same language as the transcript.\n"
        "- Drop action items the critic flagged as too vague unless the user's clarification made them concrete.\n"
        "\n"
        "--- MEETING TRANSCRIPT ---\n");
    return instructions + transcript + QStringLiteral("\n--- END TRANSCRIPT ---\n\n--- INITIAL DRAFT (JSON) ---\n")
         + draftJSON(notes) + QStringLiteral("\n--- END INITIAL DRAFT ---\n\n--- CRITIC FINDINGS ---\n")
         + critiqueBlock(critiques)
         + QStringLiteral("\n--- END CRITIC FINDINGS ---\n\n--- USER CLARIFICATION ANSWERS ---\n")
         + answersBlock(answers) + QStringLiteral("\n--- END USER CLARIFICATION ANSWERS ---");
}

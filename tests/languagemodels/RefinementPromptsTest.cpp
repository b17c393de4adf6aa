/*
 * Checks the refinement round: draftJSON's text for a draft, the critique, clarification and
 * refine prompts built around it, and the decoders and schemas for critiques and clarification
 * questions. One shared draft and its exact JSON text feed every prompt test, so a change to
 * draftJSON shows up in each of them. Prompt tests compare whole strings or fixed fragments, so
 * wording changes must be mirrored here. The decoders are lenient about suggestion values but
 * throw when a required member is missing.
 */
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"
#include "platform/JsonDecoding.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The draft holds a slash and quotes, a newline inside a bullet, a fractional time range, an
// assignee without a due date, and no open questions, next steps or takeaways.
MeetingNotes draft()
{
    MeetingNotes notes;
    notes.summary = QStringLiteral("Plan A/B \"go\"");
    MeetingNotes::Topic topic;
    topic.title = QStringLiteral("Q1");
    topic.bullets = {QStringLiteral("x\ny")};
    topic.timeRange = TimeRange{0, 90.5};
    notes.topics = {topic};
    notes.decisions = {QStringLiteral("Ship")};
    MeetingNotes::ActionItem item;
    item.description = QStringLiteral("Send deck");
    item.assignee = QStringLiteral("Ana");
    notes.actionItems = {item};
    // This time is 100 seconds after the reference date, so it serialises as "generatedAt":100.
    notes.generatedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40), Qt::UTC);
    notes.provider = QStringLiteral("Claude (claude-sonnet-4-5)");
    notes.templateRaw = QStringLiteral("briefing");
    return notes;
}

// The expected compact text escapes "/" as "\/", omits the missing due and takeaways, and writes
// empty lists as []. It is compared as a string, so key order matters too.
const QString draftText = QString::fromUtf8(
    R"json({"summary":"Plan A\/B \"go\"","topics":[{"title":"Q1","bullets":["x\ny"],"timeRange":{"start":0,"end":90.5}}],)json"
    R"json("decisions":["Ship"],"actionItems":[{"description":"Send deck","assignee":"Ana"}],"openQuestions":[],)json"
    R"json("nextSteps":[],"generatedAt":100,"provider":"Claude (claude-sonnet-4-5)","templateRaw":"briefing"})json");

TEST(DraftJSON, CompactWithEscapedSlashesAndReferenceDateSeconds)
{
    EXPECT_EQ(draftJSON(draft()), draftText);
}

TEST(RefinementPrompts, CritiquePromptIsExact)
{
    // The transcript " T " is inserted untrimmed between its markers, and the draft JSON is
    // followed by the end marker with no trailing newline.
    const QString expected = QStringLiteral(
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
        "--- MEETING TRANSCRIPT ---\n"
        " T \n"
        "--- END TRANSCRIPT ---\n"
        "\n"
        "--- DRAFT NOTES (JSON) ---\n") + draftText + QStringLiteral("\n--- END DRAFT NOTES ---");
    EXPECT_EQ(buildCritiquePrompt(QStringLiteral(" T "), draft()), expected);
}

TEST(RefinementPrompts, ClarificationPromptKeepsInnerQuotesAndSameFrame)
{
    // Only the opening, two inner lines and the ending are pinned; the inner double quotes must
    // appear unescaped in the prompt text.
    const QString prompt = buildClarificationPrompt(QStringLiteral("T"), draft());
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "You are a meeting-notes assistant. The user has the transcript below and a draft of structured notes.")));
    EXPECT_TRUE(prompt.contains(QStringLiteral(
        "2. Decisions where the specifics weren't said out loud (e.g. \"we'll use the new tool\" — which tool?).\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("- context: a short transcript snippet (≤ 25 words) showing what this is about.\n")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral(
        "don't manufacture questions.\n\n--- MEETING TRANSCRIPT ---\nT\n--- END TRANSCRIPT ---\n\n--- DRAFT NOTES (JSON) ---\n")
        + draftText + QStringLiteral("\n--- END DRAFT NOTES ---")));
}

TEST(RefinementPrompts, RefinePromptBlocks)
{
    const QString head = QStringLiteral(
        "You are a meeting analyst. The user has reviewed your initial draft of notes and provided clarifications and/or critiques. Produce a refined version of the notes that incorporates the feedback.\n"
        "\n"
        "Important:\n"
        "- Don't invent facts the transcript doesn't support.\n"
        "- If a user's answer contradicts the transcript, prefer the user's answer — they were in the meeting.\n"
        "- Keep the same JSON structure as the draft. Same language as the transcript.\n"
        "- Drop action items the critic flagged as too vague unless the user's clarification made them concrete.\n"
        "\n"
        "--- MEETING TRANSCRIPT ---\n"
        "T\n--- END TRANSCRIPT ---\n\n--- INITIAL DRAFT (JSON) ---\n") + draftText
        + QStringLiteral("\n--- END INITIAL DRAFT ---\n\n--- CRITIC FINDINGS ---\n");

    // A whitespace-only answer counts as none, so with no critiques both sections get their
    // placeholder lines.
    const QList<ClarificationAnswer> blankAnswers{{{}, QStringLiteral("Q?"), QStringLiteral(" \t ")}};
    EXPECT_EQ(buildRefinePrompt(QStringLiteral("T"), draft(), {}, blankAnswers),
              head + QStringLiteral("(no critique provided)\n--- END CRITIC FINDINGS ---\n\n--- USER CLARIFICATION ANSWERS ---\n"
                                    "(no clarifications provided)\n--- END USER CLARIFICATION ANSWERS ---"));

    // An empty suggestion still prints "(suggested fix: )", while an absent one leaves that part
    // out.
    Critique withEmptySuggestion{{}, QStringLiteral("action_items"), QStringLiteral("Vague"), QString()};
    Critique withoutSuggestion{{}, QStringLiteral("summary"), QStringLiteral("Short"), std::nullopt};
    const QList<ClarificationAnswer> answers{
        {{}, QStringLiteral("Who?"), QStringLiteral("  Ana  ")},
        {{}, QStringLiteral("Dropped?"), QStringLiteral("   ")},
        {{}, QStringLiteral("When?"), QStringLiteral("\n")},
    };
    // The space-only answer is dropped, the newline-only one is kept, and kept answers are
    // inserted untrimmed.
    EXPECT_EQ(buildRefinePrompt(QStringLiteral("T"), draft(), {withEmptySuggestion, withoutSuggestion}, answers),
              head + QStringLiteral("- [action_items] Vague (suggested fix: )\n- [summary] Short\n--- END CRITIC FINDINGS ---\n\n"
                                    "--- USER CLARIFICATION ANSWERS ---\n"
                                    "Q: Who?\nA:   Ana  \n\nQ: When?\nA: \n\n--- END USER CLARIFICATION ANSWERS ---"));
}

TEST(RefinementSchemas, DecodeLenientSuggestionsStrictRequiredMembers)
{
    // A null suggestion gives no value and "" gives an empty string; the number 5 gives no value
    // instead of failing. Each critique gets its own id.
    const QList<Critique> critiques = CritiqueSchema::decode(R"({"critiques":[
        {"section":"topics","issue":"a","suggestion":null},
        {"section":"topics","issue":"b","suggestion":""},
        {"section":"topics","issue":"c","suggestion":5},
        {"section":"topics","issue":"d","suggestion":"fix"}]})");
    ASSERT_EQ(critiques.size(), 4);
    EXPECT_FALSE(critiques[0].suggestion.has_value());
    EXPECT_EQ(critiques[1].suggestion, QString());
    EXPECT_FALSE(critiques[2].suggestion.has_value());
    EXPECT_EQ(critiques[3].suggestion, QStringLiteral("fix"));
    EXPECT_NE(critiques[0].id, critiques[1].id);

    EXPECT_TRUE(CritiqueSchema::decode(R"({"critiques":[]})").isEmpty());
    // A critique without issue and suggestion, or a reply without "critiques", throws.
    EXPECT_THROW(CritiqueSchema::decode(R"({"critiques":[{"section":"topics"}]})"), JsonDecodingError);
    EXPECT_THROW(CritiqueSchema::decode(R"({})"), JsonDecodingError);

    const QList<ClarificationQuestion> questions =
        ClarificationsSchema::decode(R"({"questions":[{"question":"Q","context":"C"}]})");
    ASSERT_EQ(questions.size(), 1);
    // A missing suggestedAnswer gives no value, but a missing context throws.
    EXPECT_FALSE(questions[0].suggestedAnswer.has_value());
    EXPECT_THROW(ClarificationsSchema::decode(R"({"questions":[{"question":"Q"}]})"), JsonDecodingError);
}

TEST(RefinementSchemas, SchemasAreTheOnesTheModelsAreGiven)
{
    // The section enum leaves out key_takeaways, and only the critique's suggestion is nullable;
    // suggestedAnswer is a plain string.
    const QJsonDocument critique = QJsonDocument::fromJson(R"({"type":"object","properties":{"critiques":{"type":"array",
      "items":{"type":"object","properties":{
        "section":{"type":"string","description":"Which notes section the issue is in.",
                   "enum":["summary","topics","decisions","action_items","open_questions","next_steps"]},
        "issue":{"type":"string","description":"What's wrong or missing."},
        "suggestion":{"type":["string","null"],"description":"How to fix it (optional)."}},
      "required":["section","issue","suggestion"],"additionalProperties":false}}},
      "required":["critiques"],"additionalProperties":false})");
    EXPECT_EQ(CritiqueSchema::jsonSchema(), critique.object());

    const QJsonDocument clarifications = QJsonDocument::fromJson(R"({"type":"object","properties":{"questions":{"type":"array",
      "items":{"type":"object","properties":{
        "question":{"type":"string","description":"The clarifying question, in the transcript's language."},
        "context":{"type":"string","description":"A short transcript snippet (or close paraphrase) the question is about."},
        "suggestedAnswer":{"type":"string","description":"Your best-guess one-sentence answer drawn from the transcript. The user will edit. Empty string if you have no useful inference."}},
      "required":["question","context","suggestedAnswer"],"additionalProperties":false}}},
      "required":["questions"],"additionalProperties":false})");
    EXPECT_EQ(ClarificationsSchema::jsonSchema(), clarifications.object());
}

}  // namespace

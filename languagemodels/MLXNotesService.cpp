/*
 * Turns each of the four notes operations into one Call and runs it on the local model. A Call
 * holds the operation's instructions and a message made of its prompt, its reply format and a
 * closing "/no_think". run hands the Call to respondWithLocalModel with settings derived from the
 * Call's token limit. Each reply is then decoded by the matching schema's decode through
 * decodeModelJSON. Notes and refinement replies become MeetingNotes stamped with providerName and
 * a notes template. Clarifying questions also have their suggested answers tidied.
 */
#include "languagemodels/MLXNotesService.h"

#include "languagemodels/HorizontalSpace.h"
#include "languagemodels/LocalModelGeneration.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/ModelReplyJSON.h"
#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesReplySchema.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"

namespace {

// Token cap for the two operations that return whole notes (draft and refinement); the critique
// and question lists get the smaller listTokenLimit.
constexpr int notesTokenLimit = 6000;
constexpr int listTokenLimit = 2000;

// Shared by notesCall and refineCall, so a refined reply has the same shape as a first draft and
// decodes with the same RawMeetingNotes::decode.
const QString notesReplyFormat = QStringLiteral(R"text(Return a SINGLE JSON object with EXACTLY these keys (use empty arrays where there's nothing to report):

{
  "summary": "overview of the meeting (length depends on template)",
  "topics": [
    { "title": "Topic name", "bullets": ["bullet text", "bullet text"] }
  ],
  "decisions": ["decision statement"],
  "action_items": [
    { "description": "what is to be done", "assignee": null, "due": null }
  ],
  "open_questions": ["question text"],
  "next_steps": ["next step"],
  "key_takeaways": ["strategic insight sentence"]
}

The `key_takeaways` field: 5–7 complete strategic-insight sentences when the template is Key takeaways; an empty array [] otherwise. Never omit the field.

Return ONLY the JSON object — no markdown fences, no commentary before or after.)text");

// The section list offered to the reviewer names six sections and leaves out key_takeaways.
const QString critiqueReplyFormat = QStringLiteral(R"text(Return a SINGLE JSON object with EXACTLY this shape:

{
  "critiques": [
    { "section": "summary | topics | decisions | action_items | open_questions | next_steps",
      "issue": "what's wrong or missing",
      "suggestion": "how to fix it, or null" }
  ]
}

Return ONLY the JSON object — no markdown fences.)text");

// Asks for suggestedAnswer as a string; withTrimmedSuggestions later turns blank answers into
// absent ones.
const QString questionsReplyFormat = QStringLiteral(R"text(Return a SINGLE JSON object with EXACTLY this shape:

{
  "questions": [
    { "question": "the clarifying question (transcript's language)",
      "context": "a short transcript snippet showing what this is about",
      "suggestedAnswer": "your best-guess one-sentence answer drawn from the transcript, in the transcript's language. This pre-fills the user's text field so they can edit instead of typing. Use an empty string ONLY if the transcript gives you nothing to work with." }
  ]
}

Return ONLY the JSON object — no markdown fences.)text");

const QString critiqueInstructions = QStringLiteral(
    "You are a meticulous meeting-notes reviewer. Always reply with a single valid JSON object matching the requested "
    "schema.");

const QString questionsInstructions = QStringLiteral(
    "You ask the user concise clarifying questions to improve meeting notes. Reply with a single valid JSON object.");

// Refinement repeats its rules as fixed text instead of going through languageRule, so no chosen
// language name is inserted here.
const QString refineInstructions = QStringLiteral(R"text(You refine meeting notes using the reviewer's feedback and the user's clarification answers. The same three rules apply that produced the draft:

1. LANGUAGE: keep the ENTIRE refined output in the transcript's language. Do not switch to English.
2. NO INVENTION: keep assignees and due dates as null unless the transcript or the user's answers explicitly state them. Never use placeholder names or invented dates.
3. DEPTH: keep the briefing-quality detail — preserve verbatim terminology, numbers, and named entities.

Reply with a single valid JSON object matching the schema. No prose, no markdown.)text");

// With no name the rule tells the model to stay in the transcript's language; with a name such as
// "German", arg fills both %1 markers with it.
QString languageRule(const std::optional<QString>& name)
{
    if (!name) {
        return QStringLiteral(
            "1. LANGUAGE: write the ENTIRE output in the SAME language as the meeting transcript. If the transcript is "
            "in Spanish, write Spanish — every field, every bullet. Do not translate to English. Do not mix languages.");
    }
    return QStringLiteral(
               "1. LANGUAGE: write the ENTIRE output in %1. Every field, every bullet, every word. If you find yourself "
               "starting in English when %1 is not English, STOP and start over. Do not mix languages.")
        .arg(*name);
}

// The notes language the user chose, else the transcript's.
std::optional<QString> notesLanguageName(const NotesRequest& request)
{
    // An explicit override wins; otherwise the detected language's display name is used, and when
    // that is also empty the transcript-language rule applies.
    if (std::optional<QString> chosen = promptLanguageName(request.languageOverride))
        return chosen;
    return languageDisplayName(request.language);
}

// Builds the message as prompt, a blank line, the reply format, a blank line and "/no_think", so
// the reply format always comes after the prompt text and "/no_think" is always last.
MLXNotesService::Call callWith(QString instructions, const QString& prompt, const QString& replyFormat, int maxTokens)
{
    return {std::move(instructions), prompt + QStringLiteral("\n\n") + replyFormat + QStringLiteral("\n\n/no_think"),
            maxTokens};
}

// Takes the list by value and edits the copies in place. A suggestion that is empty after trimming
// spaces and tabs is reset, so the caller sees no suggestion rather than an empty string.
QList<ClarificationQuestion> withTrimmedSuggestions(QList<ClarificationQuestion> questions)
{
    for (ClarificationQuestion& question : questions) {
        if (!question.suggestedAnswer)
            continue;
        question.suggestedAnswer = trimmedHorizontally(*question.suggestedAnswer);
        if (question.suggestedAnswer->isEmpty())
            question.suggestedAnswer.reset();
    }
    return questions;
}

}  // namespace

// The chosen or detected language becomes rule 1, ahead of the fixed rules for invention, depth
// and honesty.
QString MLXNotesService::notesInstructions(const std::optional<QString>& languageName)
{
    return QStringLiteral("You are a meeting analyst that produces dense, factual, briefing-quality meeting notes. Four "
                          "rules override everything else:\n\n")
        + languageRule(languageName)
        + QStringLiteral(
              "\n\n2. NO INVENTION: never make up names, dates, numbers, or terminology. If a real assignee or due date is "
              "not in the transcript, set the field to null. Never use placeholder names, the AI's own name, model names, "
              "or speaker labels like \"Speaker 1\" as assignees. Never invent dates like \"2023-10-10\" — if the speaker "
              "said \"mañana\" or \"próximo miércoles\", write those words verbatim."
              "\n\n3. DEPTH: aim for 5–10 topics with 4–8 specific factual bullets each. Preserve verbatim terminology, "
              "numbers, prices, percentages, and named entities from the transcript."
              "\n\n4. HONESTY: the transcript is speech-recognition output and may contain mis-heard words — when context "
              "makes the intended term obvious, use the correct term; if a passage is too garbled, skip it. If a section "
              "has nothing to report (no decisions, no next steps), return an empty array — never pad with filler."
              "\n\nAlways reply with a single valid JSON object matching the requested schema. Never include commentary, "
              "prose explanations, or markdown fences.");
}

llm::GenerationSettings MLXNotesService::generationSettings(int maxTokens)
{
    // Notes are facts from the transcript: always the likeliest token.
    return qwenGenerationSettings(maxTokens, 0.0f);
}

// The language is resolved from the request each time a call is built, and the draft gets the
// 6000-token cap.
MLXNotesService::Call MLXNotesService::notesCall(const NotesRequest& request)
{
    return callWith(notesInstructions(notesLanguageName(request)), buildNotesPrompt(request), notesReplyFormat,
                    notesTokenLimit);
}

MLXNotesService::Call MLXNotesService::critiqueCall(const QString& transcript, const MeetingNotes& notes)
{
    return callWith(critiqueInstructions, buildCritiquePrompt(transcript, notes), critiqueReplyFormat, listTokenLimit);
}

MLXNotesService::Call MLXNotesService::questionsCall(const QString& transcript, const MeetingNotes& notes)
{
    return callWith(questionsInstructions, buildClarificationPrompt(transcript, notes), questionsReplyFormat,
                    listTokenLimit);
}

// Critiques and answers go into the prompt only; the instructions and the 6000-token cap are fixed
// for refinement.
MLXNotesService::Call MLXNotesService::refineCall(const QString& transcript, const MeetingNotes& notes,
                                                  const QList<Critique>& critiques,
                                                  const QList<ClarificationAnswer>& answers)
{
    return callWith(refineInstructions, buildRefinePrompt(transcript, notes, critiques, answers), notesReplyFormat,
                    notesTokenLimit);
}

// For example "Local (Qwen3 8B)" for the 8B variant; this string is stamped on every MeetingNotes
// this service returns.
QString MLXNotesService::providerName() const
{
    return QStringLiteral("Local (%1)").arg(displayLabel(m_variant));
}

// Call is taken by value and its strings are moved into the local-model request. Only maxTokens
// decides the generation settings.
QCoro::Task<QString> MLXNotesService::run(Call call)
{
    auto responding = respondWithLocalModel(m_models, m_variant, std::move(call.instructions), std::move(call.message),
                                            generationSettings(call.maxTokens));
    co_return co_await responding;
}

// The request is taken by value so it stays alive across the suspension; its notesTemplate is read
// after the reply arrives.
QCoro::Task<MeetingNotes> MLXNotesService::generateNotes(NotesRequest request)
{
    auto running = run(notesCall(request));
    const QString reply = co_await running;
    // A reply without usable JSON throws out of decodeModelJSON, so no partial notes are built.
    co_return makeMeetingNotes(decodeModelJSON(reply, &RawMeetingNotes::decode), providerName(),
                               request.notesTemplate);
}

QCoro::Task<QList<Critique>> MLXNotesService::critique(QString transcript, MeetingNotes notes)
{
    auto running = run(critiqueCall(transcript, notes));
    const QString reply = co_await running;
    // Critiques are returned as decoded, with no further filtering.
    co_return decodeModelJSON(reply, &CritiqueSchema::decode);
}

QCoro::Task<QList<ClarificationQuestion>> MLXNotesService::clarifyingQuestions(QString transcript, MeetingNotes notes)
{
    auto running = run(questionsCall(transcript, notes));
    const QString reply = co_await running;
    // Decoding runs first, so the suggestion tidying sees only questions that parsed.
    co_return withTrimmedSuggestions(decodeModelJSON(reply, &ClarificationsSchema::decode));
}

QCoro::Task<MeetingNotes> MLXNotesService::refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                                  QList<ClarificationAnswer> answers, NotesTemplate notesTemplate)
{
    auto running = run(refineCall(transcript, notes, critiques, answers));
    const QString reply = co_await running;
    // The template comes from the caller's argument, not from the notes being refined.
    co_return makeMeetingNotes(decodeModelJSON(reply, &RawMeetingNotes::decode), providerName(), notesTemplate);
}

bool MLXLocalNotesModels::isDownloaded(MLXQwenVariant variant)
{
    return m_models.isDownloaded(variant);
}

// Each call makes a new, stateless service bound to the shared manager; several services for the
// same variant share its single loaded model.
std::unique_ptr<NotesEngineService> MLXLocalNotesModels::makeService(MLXQwenVariant variant)
{
    return std::make_unique<MLXNotesService>(m_models, variant);
}

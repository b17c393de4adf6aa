/*
 * Checks how on-device replies become meeting notes, critiques and clarifying questions, from raw
 * model text to stored notes. The helpers in the anonymous namespace copy the engine's read path:
 * strip think blocks, slice out the JSON object, decode it with a schema, and either summarize the
 * result or return the error text. The call tests build each request's instructions, message and
 * token budget and compare them with the prompt builders. The end-to-end fixture installs tiny
 * fixed-reply models where the model manager looks for them and drives the app's notes manager
 * through generation, refinement and failure.
 */
#include "languagemodels/MLXNotesService.h"

#include "TinyModels.h"
#include "app/MirvelApp.h"
#include "engines/llm/LlmModel.h"
#include "languagemodels/MLXModelManager.h"
#include "languagemodels/ModelReplyJSON.h"
#include "languagemodels/NotesPrompt.h"
#include "languagemodels/NotesReplySchema.h"
#include "languagemodels/RefinementPrompts.h"
#include "languagemodels/RefinementSchemas.h"
#include "languagemodels/ThinkBlocks.h"
#include "library/Recording.h"
#include "library/RecordingStore.h"
#include "library/SettingsTable.h"
#include "notes/NotesManager.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateSettingsStore.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Prefix that every decode failure carries, so each expected message below is this text plus the
// specific reason.
const QString parseFailure = QStringLiteral("Could not parse notes JSON from the model: ");
// Message shown when no JSON object can be sliced from the reply. The decoding cases and the
// end-to-end failure test both expect it.
const QString noJSON = QStringLiteral(
    "The on-device model didn't produce valid JSON on this transcript — most often the meeting is long enough to "
    "exhaust the output budget. Try a shorter meeting, switch the notes engine to Cloud (Settings → Engines & Keys), "
    "or retry.");

// The reply as the engine reads it after generation, summarized, or the error's text.
template <typename Decode, typename Summarize>
QString decoded(const char* reply, Decode decode, Summarize summarize)
{
    // Any NotesProviderError becomes its message, so one QString column in the case table holds
    // both successes and failures.
    try {
        return summarize(decodeModelJSON(stripThinkBlocks(QString::fromUtf8(reply)), decode));
    } catch (const NotesProviderError& error) {
        return error.message();
    }
}

// Reduces decoded notes to their summary so a case's expected value is a single string.
QString summaryOf(const RawMeetingNotes& notes)
{
    return QStringLiteral("summary: ") + notes.summary;
}

// Joins critique issues with commas; an empty list gives "issues: " with nothing after it.
QString issuesOf(const QList<Critique>& critiques)
{
    QStringList issues;
    for (const Critique& critique : critiques)
        issues.append(critique.issue);
    return QStringLiteral("issues: ") + issues.join(QLatin1Char(','));
}

// The lines of the part of a message between the builder's prompt and the
// thinking switch: the reply-format text.
QStringList replyFormatLines(const QString& message, const QString& prompt)
{
    // The message must be the prompt, a blank line, the reply format, a blank line, then
    // "/no_think"; each mismatch is reported but the split still runs.
    EXPECT_TRUE(message.startsWith(prompt + QStringLiteral("\n\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n\n/no_think")));
    // Skips the prompt and its two newline characters. For a 10-character prompt the format text
    // starts at index 12 and stops before the trailing "\n\n/no_think".
    const qsizetype from = prompt.size() + 2;
    return message.mid(from, message.size() - from - QStringLiteral("\n\n/no_think").size()).split(QLatin1Char('\n'));
}

// Fixed notes used as the draft that the critique, questions and refine calls are built from.
MeetingNotes draft()
{
    MeetingNotes notes;
    notes.summary = QStringLiteral("Ana ships Friday.");
    notes.provider = QStringLiteral("Claude (claude-sonnet-4-5)");
    notes.templateRaw = QStringLiteral("generalNotes");
    return notes;
}

}  // namespace

TEST(MLXNotesServiceDecoding, RepliesAndTheirFailures)
{
    // Both lambdas run a reply through the full strip-slice-decode path; one uses the notes schema
    // and the other the critique schema.
    const auto notes = [](const char* reply) { return decoded(reply, &RawMeetingNotes::decode, summaryOf); };
    const auto critiques = [](const char* reply) { return decoded(reply, &CritiqueSchema::decode, issuesOf); };
    const struct {
        const char* name;
        QString outcome;
        QString expected;
    } cases[] = {
        {"prose and a code fence around the object",
         notes("Here are the notes:\n```json\n{\"summary\": \"We ship {on} Friday.\"}\n```\nAnything else?"),
         QStringLiteral("summary: We ship {on} Friday.")},
        {"a complete think block before the object", notes("<think>\n{\"summary\": \"draft\"}\n</think>\n{\"summary\": \"S\"}"),
         QStringLiteral("summary: S")},
        {"an unterminated think block holding everything", notes("<think>\n{\"summary\": \"S\"}"), parseFailure + noJSON},
        {"no braces", notes("I could not summarize this meeting."), parseFailure + noJSON},
        {"the only } before the first {", notes("} and then {"), parseFailure + noJSON},
        {"cut off before any }", notes("{\"summary\": \"S\", \"topics\": [{\"title\": \"T\", \"bullets\": [\"b"),
         parseFailure + noJSON},
        {"summary of the wrong type", notes("{\"summary\": 7}"),
         parseFailure + QStringLiteral("The model's response has the wrong type at summary (expected string).")},
        {"null summary", notes("{\"summary\": null}"),
         parseFailure + QStringLiteral("The model's response is missing a value at summary (expected string).")},
        {"no summary", notes("{\"topics\": []}"),
         parseFailure + QStringLiteral("The model's response is missing the required field “summary”.")},
        {"a critique without issue", critiques(R"({"critiques": [{"section": "topics", "issue": "thin"}, {"section": "decisions"}]})"),
         parseFailure + QStringLiteral("The model's response is missing the required field “issue”.")},
        {"a critique section of the wrong type",
         critiques(R"({"critiques": [{"section": "topics", "issue": "thin"}, {"section": 5, "issue": "x"}]})"),
         parseFailure + QStringLiteral("The model's response has the wrong type at critiques.1.section (expected string).")},
        {"critiques that are no list", critiques(R"({"critiques": "none"})"),
         parseFailure + QStringLiteral("The model's response has the wrong type at critiques (expected array).")},
        {"an empty critique list", critiques(R"({"critiques": []})"), QStringLiteral("issues: ")},
    };
    // Each case's name is streamed into its failure message so a mismatch names the reply that
    // caused it.
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, c.expected) << c.name;

    // Text that is no JSON between the braces: the parser's own account follows.
    const QString corrupted = parseFailure + QStringLiteral("The model's response wasn't valid JSON: ");
    // Both replies have braces, so slicing succeeds, but the text between them is not a single
    // valid object. Two objects side by side fail, and so does a truncated object whose last "}"
    // closes an inner item. Only the prefix is fixed; the parser's own reason must follow it.
    for (const char* reply : {"{\"summary\": \"A\"} {\"summary\": \"B\"}",
                              "{\"summary\": \"S\", \"topics\": [{\"title\": \"T\", \"bullets\": []}, {\"title\": \"U"}) {
        const QString outcome = notes(reply);
        EXPECT_TRUE(outcome.startsWith(corrupted) && outcome.size() > corrupted.size()) << outcome.toStdString();
    }
}

// The log truncates raw output by grapheme cluster, not by UTF-16 unit.
TEST(MLXNotesServiceDecoding, LogsTheStartOfWhatItReadInUserPerceivedCharacters)
{
    // "é" as e and a combining accent: two UTF-16 units, one character.
    const QString accented = QStringLiteral("e\u0301");
    testing::internal::CaptureStdout();
    // 900 clusters are 1800 UTF-16 units. The log must hold exactly 800 clusters (1600 units), not
    // the first 800 units.
    EXPECT_THROW(modelJSONSlice(accented.repeated(900)), NotesProviderError);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("[Mirvel.mlx-notes] no JSON in model output. Raw (first 800 chars):\n")
                  + accented.repeated(800) + QStringLiteral("\n"));

    testing::internal::CaptureStdout();
    // The object slices out cleanly but lacks "summary", so this is a decode failure rather than a
    // missing-JSON failure.
    EXPECT_THROW(decodeModelJSON(QStringLiteral("Sure: {\"topics\": []} done"), &RawMeetingNotes::decode),
                 NotesProviderError);
    const QString logged = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(logged.startsWith(QStringLiteral("[Mirvel.mlx-notes] JSON decode failed: ")));
    // The logged slice is only the object itself: "Sure: " before it and " done" after it are cut
    // away.
    EXPECT_TRUE(logged.endsWith(QStringLiteral(". Sliced JSON (first 800 chars):\n{\"topics\": []}\n"))) << logged.toStdString();
}

// The first rule in the notes instructions depends on the language override and the transcript's
// detected language.
TEST(MLXNotesServiceCalls, NotesInstructionsCarryTheLanguageRule)
{
    NotesRequest request;
    request.transcript = QStringLiteral("Ana: Lo enviamos el viernes.");
    const struct {
        const char* override;
        std::optional<QString> transcriptLanguage;
        QString rule;
    } cases[] = {
        {"english", QStringLiteral("es"),
         QStringLiteral("1. LANGUAGE: write the ENTIRE output in English. Every field, every bullet, every word. If you "
                        "find yourself starting in English when English is not English, STOP and start over. Do not mix "
                        "languages.")},
        {"auto", QStringLiteral("es"), QStringLiteral("1. LANGUAGE: write the ENTIRE output in Spanish. Every field")},
        {"auto", std::nullopt,
         QStringLiteral("1. LANGUAGE: write the ENTIRE output in the SAME language as the meeting transcript. If the "
                        "transcript is in Spanish, write Spanish — every field, every bullet. Do not translate to "
                        "English. Do not mix languages.")},
        {"auto", QString(), QStringLiteral("1. LANGUAGE: write the ENTIRE output in the SAME language as the meeting transcript.")},
    };
    for (const auto& c : cases) {
        // Labels each case with its override and language, or "none" when no language is set.
        SCOPED_TRACE(c.override + (QStringLiteral(" ") + c.transcriptLanguage.value_or(QStringLiteral("none"))).toStdString());
        // The raw value is dereferenced directly, so each case's override string must be one the
        // enum accepts.
        request.languageOverride = *fromRawValue<NotesLanguageOverride>(QString::fromLatin1(c.override));
        request.language = c.transcriptLanguage;
        const MLXNotesService::Call call = MLXNotesService::notesCall(request);
        EXPECT_TRUE(call.instructions.startsWith(
            QStringLiteral("You are a meeting analyst that produces dense, factual, briefing-quality meeting notes. Four "
                           "rules override everything else:\n\n")
            + c.rule))
            << call.instructions.toStdString();
        EXPECT_TRUE(call.instructions.endsWith(
            QStringLiteral("\n\nAlways reply with a single valid JSON object matching the requested schema. Never "
                           "include commentary, prose explanations, or markdown fences.")));
        // Fixes the layout at five blank-line breaks, so an added or merged rule shows up here
        // even when the first rule and the closing line still match.
        EXPECT_EQ(call.instructions.count(QStringLiteral("\n\n")), 5);
        EXPECT_EQ(call.maxTokens, 6000);
    }
}

// Every call's message is its builder's prompt followed by the reply format, and each call has its
// own instructions and token budget.
TEST(MLXNotesServiceCalls, EveryMessageIsThePromptTheReplyFormatAndTheThinkingSwitch)
{
    NotesRequest request;
    request.transcript = QStringLiteral("Ana: We ship Friday.");
    const QList<Critique> critiques{{QUuid(), QStringLiteral("topics"), QStringLiteral("thin"), std::nullopt}};
    const QList<ClarificationAnswer> answers{{QUuid(), QStringLiteral("Who?"), QStringLiteral("Ana")}};
    const QString transcript = request.transcript;
    const struct {
        const char* name;
        MLXNotesService::Call call;
        QString prompt;
        qsizetype formatLines;
        QString formatFirstLine;
        int maxTokens;
    } cases[] = {
        {"notes", MLXNotesService::notesCall(request), buildNotesPrompt(request), 19,
         QStringLiteral("Return a SINGLE JSON object with EXACTLY these keys (use empty arrays where there's nothing to report):"),
         6000},
        {"critique", MLXNotesService::critiqueCall(transcript, draft()), buildCritiquePrompt(transcript, draft()), 11,
         QStringLiteral("Return a SINGLE JSON object with EXACTLY this shape:"), 2000},
        {"questions", MLXNotesService::questionsCall(transcript, draft()), buildClarificationPrompt(transcript, draft()),
         11, QStringLiteral("Return a SINGLE JSON object with EXACTLY this shape:"), 2000},
        {"refine", MLXNotesService::refineCall(transcript, draft(), critiques, answers),
         buildRefinePrompt(transcript, draft(), critiques, answers), 19,
         QStringLiteral("Return a SINGLE JSON object with EXACTLY these keys (use empty arrays where there's nothing to report):"),
         6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList format = replyFormatLines(c.call.message, c.prompt);
        EXPECT_EQ(format.size(), c.formatLines);
        EXPECT_EQ(format.first(), c.formatFirstLine);
        EXPECT_EQ(c.call.maxTokens, c.maxTokens);
    }
    EXPECT_EQ(replyFormatLines(cases[0].call.message, cases[0].prompt)[9],
              QStringLiteral("    { \"description\": \"what is to be done\", \"assignee\": null, \"due\": null }"));
    EXPECT_EQ(replyFormatLines(cases[2].call.message, cases[2].prompt)[10],
              QStringLiteral("Return ONLY the JSON object — no markdown fences."));
    EXPECT_EQ(cases[1].call.instructions,
              QStringLiteral("You are a meticulous meeting-notes reviewer. Always reply with a single valid JSON object "
                             "matching the requested schema."));
    EXPECT_EQ(cases[2].call.instructions,
              QStringLiteral("You ask the user concise clarifying questions to improve meeting notes. Reply with a "
                             "single valid JSON object."));
    // Refine instructions have seven lines, and the third line holds the rule to keep the
    // transcript's language.
    const QStringList refine = cases[3].call.instructions.split(QLatin1Char('\n'));
    ASSERT_EQ(refine.size(), 7);
    EXPECT_EQ(refine[2], QStringLiteral("1. LANGUAGE: keep the ENTIRE refined output in the transcript's language. Do "
                                        "not switch to English."));
    EXPECT_EQ(refine[6], QStringLiteral("Reply with a single valid JSON object matching the schema. No prose, no markdown."));

    // Decoding is deterministic: temperature 0, topP 1 and a repetition penalty of 1 disable
    // sampling and penalties. Only the token budget comes from the argument.
    const llm::GenerationSettings settings = MLXNotesService::generationSettings(2000);
    EXPECT_EQ(settings.maxTokens, 2000);
    EXPECT_EQ(settings.temperature, 0.0f);
    EXPECT_EQ(settings.topP, 1.0f);
    EXPECT_EQ(settings.repetitionPenalty, 1.0f);
    EXPECT_EQ(settings.repetitionContextSize, 20);
    EXPECT_EQ(settings.prefillStepSize, 512);
}

// The local engines chosen in the notes settings of the program itself, running
// through the real runtime on tiny models that answer every prompt with one
// fixed reply.
class MLXNotesServiceEndToEnd : public ::testing::Test {
protected:
    // Deletes every candidate folder of both variants so one test's installed model cannot satisfy
    // the next. It then sets the engine back to "auto" and the template back to "briefing".
    void TearDown() override
    {
        // Both variants are cleaned whichever one the test installed, since each test installs
        // only one.
        for (MLXQwenVariant variant : {MLXQwenVariant::qwen3_4B, MLXQwenVariant::qwen3_8B}) {
            for (const QString& folder :
                 MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(variant), true))
                QDir(folder).removeRecursively();
        }
        setting(Setting::notesEngine.key, "auto");
        setting(Setting::notesTemplate.key, "briefing");
    }

    void setting(QLatin1StringView key, const char* value)
    {
        settings.setString(key, QString::fromUtf8(value));
    }

    // A model whose every reply is `reply`, in the variant's candidate folder
    // `slot`, below `revision` when given (as the shared hub cache keeps it).
    static void install(MLXQwenVariant variant, int slot, const QString& reply, const char* revision = "")
    {
        // Builds a tiny model, writes the reply file next to it, and has the Python script turn it
        // into a model that always emits that reply. The three files the loader needs are then
        // copied into the chosen slot.
        const std::filesystem::path model = TinyModels::write(false);
        const QString replyFile = QString::fromStdString((model / "reply.txt").string());
        TestSupport::writeFile(replyFile, reply.toUtf8());
        TinyModels::run(std::string(MIRVEL_TEST_PYTHON) + " " + FIXED_REPLY_MODEL_SCRIPT + " '" + model.string() + "' '"
                        + replyFile.toStdString() + "'");
        // Slot indexes the manager's candidate list, so which location the model lands in depends
        // on the slot.
        const QString candidate = MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(variant)).at(slot);
        // With the default empty revision the files go straight into the candidate folder;
        // otherwise they go one folder below it.
        const std::filesystem::path folder = std::filesystem::path(candidate.toStdString()) / revision;
        std::filesystem::create_directories(folder);
        for (const char* file : {"config.json", "model.safetensors", "tokenizer.json"})
            std::filesystem::copy(model / file, folder / file);
    }

    Recording meeting()
    {
        // The meeting lasts 600 seconds and has an English transcript language, so notes in auto
        // mode target English.
        Recording made;
        made.id = QUuid::createUuid();
        made.title = QStringLiteral("Release");
        made.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
        made.endedAt = made.startedAt.addSecs(600);
        made.transcript = QStringLiteral("Ana: We ship on Friday. Ben: I will write the release notes.");
        made.transcriptLanguage = QStringLiteral("en");
        store.save(made);
        // Returns the stored copy read back from the store, so the test works with exactly what
        // the store keeps.
        return *store.recording(made.id);
    }

    // Declared before the app, which is built from them; the store and manager references must
    // follow the app, because members are initialized in declaration order.
    PrivateSettingsStore settings;
    MemoryKeyring keyring;
    MirvelApp app{settings, keyring, TestSupport::folders()};
    RecordingStore& store = app.recordings();
    NotesManager& notes = app.notes();
};

TEST_F(MLXNotesServiceEndToEnd, NotesAndRefinementRunOnTheChosenLocalModel)
{
    // One object answers all four requests: each reads its own keys.
    install(MLXQwenVariant::qwen3_4B, 3, QStringLiteral(R"(<think>
The user wants notes.
</think>

Here are the notes:
```json
{"summary": "Ana ships on Friday.",
 "topics": [{"title": "Release", "bullets": ["Friday ship date"]}],
 "decisions": ["Ship on Friday"],
 "action_items": [{"description": "Write the release notes", "assignee": "Ben", "due": null}],
 "open_questions": [], "next_steps": ["Tag the build"], "key_takeaways": ["Friday holds."],
 "critiques": [{"section": "topics", "issue": "thin", "suggestion": "add the date"},
               {"section": "decisions", "issue": "vague", "suggestion": null},
               {"section": "next_steps", "issue": "missing owner"}],
 "questions": [{"question": "Who tags?", "context": "Tag the build", "suggestedAnswer": " \tBen\t "},
               {"question": "Which Friday?", "context": "on Friday", "suggestedAnswer": "   "},
               {"question": "Notes where?", "context": "release notes", "suggestedAnswer": ""},
               {"question": "Time?", "context": "ship", "suggestedAnswer": "noon\n"},
               {"question": "Blockers?", "context": "ship"}]}
```)"));
    // Picks the 4B variant installed above, and the template whose key takeaways the reply fills.
    setting(Setting::notesEngine.key, "mlxQwen3-4B");
    setting(Setting::notesTemplate.key, "keyTakeaways");
    const Recording recording = meeting();

    outcomeOf(notes.generate(recording, store));
    // The status message is printed on failure to show why generation did not return to idle.
    ASSERT_EQ(notes.status(), NotesManager::Status::idle()) << notes.status().message.toStdString();
    const MeetingNotes written = *store.recording(recording.id)->notes;
    EXPECT_EQ(written.summary, QStringLiteral("Ana ships on Friday."));
    EXPECT_EQ(written.provider, QStringLiteral("Local (Qwen3 4B)"));
    EXPECT_EQ(written.templateRaw, QStringLiteral("keyTakeaways"));
    ASSERT_EQ(written.actionItems.size(), 1);
    EXPECT_EQ(written.actionItems[0].assignee, QStringLiteral("Ben"));
    // A JSON null due date decodes to no value, not to an empty string.
    EXPECT_EQ(written.actionItems[0].due, std::nullopt);
    EXPECT_EQ(written.keyTakeaways, QStringList{QStringLiteral("Friday holds.")});

    // Critique and questions run at once on the one loaded model.
    outcomeOf(notes.startRefinement(*store.recording(recording.id), store));
    // Refinement stops at awaiting answers once critique and questions have both returned.
    ASSERT_EQ(notes.refinementStatus().kind, NotesManager::RefinementStatus::Kind::awaitingAnswers)
        << notes.refinementStatus().message.toStdString();
    const QList<Critique> critiques = notes.refinementStatus().critique;
    ASSERT_EQ(critiques.size(), 3);
    EXPECT_EQ(critiques[0].suggestion, QStringLiteral("add the date"));
    // A null suggestion and a missing one both decode to no suggestion.
    EXPECT_EQ(critiques[1].suggestion, std::nullopt);
    EXPECT_EQ(critiques[2].suggestion, std::nullopt);
    const QList<ClarificationQuestion> questions = *notes.pendingQuestions(recording.id);
    ASSERT_EQ(questions.size(), 5);
    // The whitespace around "Ben" is trimmed, and blank, empty or missing answers become no
    // suggestion. "noon\n" is expected back with its newline.
    const std::optional<QString> suggested[] = {QStringLiteral("Ben"), std::nullopt, std::nullopt,
                                                QStringLiteral("noon\n"), std::nullopt};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(questions[i].suggestedAnswer, suggested[i]) << questions[i].question.toStdString();

    // Revised while another template is chosen: the revision keeps the template
    // its notes were written for.
    setting(Setting::notesTemplate.key, "generalNotes");
    // Answers only the first question; one answer is enough to produce a revision.
    outcomeOf(notes.submitAnswers({{questions[0].id, questions[0].question, QStringLiteral("Ben")}},
                                  *store.recording(recording.id), store));
    EXPECT_EQ(notes.refinementStatus(), NotesManager::RefinementStatus::idle()) << notes.refinementStatus().message.toStdString();
    const MeetingNotes revised = *store.recording(recording.id)->notes;
    // The revision keeps its notes' template even though the setting now names another.
    EXPECT_EQ(revised.templateRaw, QStringLiteral("keyTakeaways"));
    EXPECT_EQ(revised.provider, QStringLiteral("Local (Qwen3 4B)"));
}

// A reply with no braces ends generation in the failed state with the no-JSON message, and nothing
// is stored.
TEST_F(MLXNotesServiceEndToEnd, AReplyWithoutJSONFailsWithItsOwnMessage)
{
    // In the shared hub cache this time, whose files lie one revision folder down.
    install(MLXQwenVariant::qwen3_8B, 2, QStringLiteral("I'm sorry, this meeting is too long to summarize."),
            "2b2a3c0e54b2d4b7d8e4f1c7a1b2c3d4e5f60718");
    setting(Setting::notesEngine.key, "mlxQwen3-8B");
    const Recording recording = meeting();

    testing::internal::CaptureStdout();
    outcomeOf(notes.generate(recording, store));
    const QString logged = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(notes.status().kind, NotesManager::Status::Kind::failed);
    EXPECT_EQ(notes.status().message, parseFailure + noJSON);
    // The raw reply is logged in full because it is shorter than the 800-character limit.
    EXPECT_TRUE(logged.contains(QStringLiteral("[Mirvel.mlx-notes] no JSON in model output. Raw (first 800 chars):\n"
                                               "I'm sorry, this meeting is too long to summarize.\n")))
        << logged.toStdString();
    // A failed run leaves the recording without notes.
    EXPECT_FALSE(store.recording(recording.id)->notes);
}

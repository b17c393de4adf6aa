/*
 * Checks the notes prompt built from a NotesRequest, and the language display names used in that
 * prompt. Two tests compare the whole prompt with golden text files, so any wording change means
 * updating those files too. The remaining tests pin only selected lines, so the surrounding text
 * can change freely. A table test covers languageDisplayName for absent, empty, regional and
 * unknown codes.
 */
#include "languagemodels/NotesPrompt.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Reads a golden prompt as UTF-8 from the directory named by MIRVEL_NOTES_GOLDEN.
QString golden(const char* name)
{
    return QString::fromUtf8(TestSupport::readFile(QStringLiteral(MIRVEL_NOTES_GOLDEN "/") + QLatin1String(name)));
}

// No template is set here, so the default template's prompt is what the golden file holds.
TEST(NotesPromptTest, BriefingInTheTranscriptLanguageWithNothingElse)
{
    NotesRequest request;
    request.transcript = QStringLiteral("Ana: Hola.\nBeto: Buenos días.");
    request.language = QStringLiteral("es");
    request.participants = QStringList();         // present but empty: no attribution block
    request.customInstructions = QStringLiteral(" \n\t\n");  // blank: no instructions block
    EXPECT_EQ(buildNotesPrompt(request), golden("briefing-spanish.txt"));
}

TEST(NotesPromptTest, KeyTakeawaysWithOverrideAndEveryBlock)
{
    NotesRequest request;
    // Every optional field is set, so this golden file fixes the text and order of every block the
    // prompt can contain.
    request.notesTemplate = NotesTemplate::keyTakeaways;
    request.languageOverride = NotesLanguageOverride::german;
    request.transcript = QStringLiteral("\nAna: Hola.\n");  // inserted as it is, blank lines included
    request.language = QStringLiteral("es");               // the override wins
    // A participant literally named "%1" fixes how a name that looks like a QString::arg
    // placeholder appears in the prompt.
    request.participants = QStringList{QStringLiteral("Ana Pérez"), QStringLiteral("Beto"), QStringLiteral("%1")};
    // Leading and trailing newlines and spaces in these fields let the golden file fix whether
    // each block is trimmed.
    request.meetingContext = QStringLiteral("\nTitle: Weekly sync\nDate: 16 December 2026\n");
    request.customInstructions = QStringLiteral("  Focus on pricing.\n");
    request.userNotes = QStringLiteral("   Price is 25 UF.\n");
    EXPECT_EQ(buildNotesPrompt(request), golden("takeaways-german-everything.txt"));
}

// With neither a language nor an override, the prompt must tell the model to follow the
// transcript's language; the match stops at "- Register:" so the rest of that line is free to
// change.
TEST(NotesPromptTest, LanguageRulesWithoutAKnownLanguage)
{
    NotesRequest request;
    request.transcript = QStringLiteral("x");
    const QString prompt = buildNotesPrompt(request);
    EXPECT_TRUE(prompt.contains(QStringLiteral(
        "=== LANGUAGE (highest priority) ===\n"
        "YOU MUST WRITE EVERY WORD OF YOUR OUTPUT IN THE SAME LANGUAGE AS THE TRANSCRIPT. If the transcript is in Spanish, write Spanish. Do NOT translate to English. Do NOT mix languages.\n"
        "- If you find yourself starting in English when the transcript is not, STOP and switch languages.\n"
        "- Register:")));
}

TEST(NotesPromptTest, GeneralNotesTemplateAndDepth)
{
    NotesRequest request;
    request.notesTemplate = NotesTemplate::generalNotes;
    request.transcript = QStringLiteral("x");
    // Checks the prompt line by line: the opening, the topics rule and the blank line that closes
    // that block.
    const QStringList lines = buildNotesPrompt(request).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("You produce COMPREHENSIVE briefing notes")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("- Topics: 6–10 topics covering the WHOLE meeting.")));
    EXPECT_EQ(lines[3], QString());
    const qsizetype depth = lines.indexOf(QStringLiteral("=== DEPTH (what good looks like) ==="));
    EXPECT_TRUE(lines[depth + 1].startsWith(QStringLiteral("Aim for the density of a written briefing report.")));
    EXPECT_TRUE(lines[depth + 2].startsWith(QStringLiteral("- Preserve verbatim terminology")));
    // The key-takeaways wording must not leak into the general-notes prompt.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Each key takeaway must add")));
}

// Absent and empty codes both give no name. A region suffix joined by an underscore or a hyphen is
// ignored. An unknown code such as "xx" comes back uppercased.
TEST(LanguageDisplayName, Table)
{
    const struct {
        std::optional<QString> code;
        std::optional<QString> name;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("pt_BR"), QStringLiteral("Portuguese")},
        {QStringLiteral("pt-BR"), QStringLiteral("Portuguese")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("xx"), QStringLiteral("XX")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageDisplayName(c.code), c.name) << c.code.value_or(QStringLiteral("<none>")).toStdString();
}

}  // namespace

/*
 * Checks the names proposed for export files. Forbidden characters become underscores, blank
 * titles fall back to a default stem, and long titles are shortened to fit a 255-byte UTF-8 name
 * without splitting a user-perceived character.
 */
#include "ExportTestData.h"

#include "export/FileNames.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

TEST(FileNamesTest, ProposedNamesReplaceForbiddenCharactersAndKeepOuterSpace)
{
    const struct {
        QString title;
        ExportFormat format;
        QString expected;
    } cases[] = {
        {QStringLiteral("Q3: plan/budget?"), ExportFormat::markdown, QStringLiteral("Q3_ plan_budget_.md")},
        {QStringLiteral("a/b\\c?d%e*f|g\"h<i>j:k"), ExportFormat::txt, QStringLiteral("a_b_c_d_e_f_g_h_i_j_k.txt")},
        {QString(), ExportFormat::docx, QStringLiteral("MeetingNotes.docx")},
        {QStringLiteral(" \t \u00a0\u2003"), ExportFormat::docx, QStringLiteral("MeetingNotes.docx")},
        {QStringLiteral(" Weekly sync "), ExportFormat::rtf, QStringLiteral(" Weekly sync .rtf")},
        {QStringLiteral("\n"), ExportFormat::txt, QStringLiteral("\n.txt")},
        {QStringLiteral("Réunion 😀 #4"), ExportFormat::txt, QStringLiteral("Réunion 😀 #4.txt")},
    };
    // Titles made only of whitespace, including U+00A0 and U+2003, fall back to MeetingNotes. A
    // title with other text keeps its outer spaces, and a lone line feed is kept as the stem.
    for (const auto& [title, format, expected] : cases)
        EXPECT_EQ(proposedFileName(title, format), expected) << title.toStdString();
    // sanitizedFileName does the character replacement on its own and adds no extension.
    EXPECT_EQ(sanitizedFileName(QStringLiteral("a:b")), QStringLiteral("a_b"));
}

TEST(FileNamesTest, LongTitlesAreCutAtACharacterBoundaryToFitTheNameLimit)
{
    const struct {
        QString title;
        ExportFormat format;
        qsizetype expectedBytes;
    } cases[] = {
        // 2-byte letters: 250 bytes of stem, then ".docx".
        {QString(300, u'é'), ExportFormat::docx, 255},
        // "e" with a combining accent is one character of 3 bytes: 84 of them fit before ".md".
        {QStringLiteral("e\u0301").repeated(100), ExportFormat::markdown, 84 * 3 + 3},
        // A family emoji is one character of 25 bytes: 10 of them fit before ".txt".
        {QStringLiteral("👨‍👩‍👧‍👦").repeated(20), ExportFormat::txt, 10 * 25 + 4},
        // Exactly at the limit nothing is cut.
        {QString(251, u'a'), ExportFormat::txt, 255},
    };
    // Traced for the accent case: "e" plus U+0301 takes 1 + 2 bytes. 255 minus 3 for ".md" leaves
    // 252 bytes, which is 84 whole pairs. For the emoji case, 255 − 4 leaves 251 bytes, which fits
    // 10 sequences of 25 bytes but not 11.
    for (const auto& [title, format, expectedBytes] : cases) {
        const QString name = proposedFileName(title, format);
        const QString extension = u'.' + fileExtension(format);
        EXPECT_EQ(name.toUtf8().size(), expectedBytes) << title.toStdString();
        ASSERT_TRUE(name.endsWith(extension));
        const QString stem = name.chopped(extension.size());
        EXPECT_TRUE(title.startsWith(stem));
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, title);
        // The stem's length in UTF-16 units is where the title was cut; the grapheme finder checks
        // that this position is not between an e and its accent or inside the emoji sequence.
        boundaries.setPosition(stem.size());
        EXPECT_TRUE(boundaries.isAtBoundary()) << "cut inside a character of " << title.toStdString();
    }
}

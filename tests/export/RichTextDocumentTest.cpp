/*
 * Checks the rich-text model: the full meeting renders to the shared expected paragraph list,
 * section selection follows the same presence rules as the text exports, each font role has a
 * fixed size and weight, and paragraph texts split at every kind of line ending.
 */
#include "ExpectedParagraphs.h"
#include "ExportTestData.h"

#include "export/RichTextDocument.h"

#include <gtest/gtest.h>

using namespace ExportTestData;

TEST(RichTextDocumentTest, FullMeetingHasEveryParagraphInItsFontRole)
{
    useBritishLocale();
    // 15 selects all four sections.
    const RichTextDocument document = renderAttributedText(fullMeeting(), ExportSections::fromInt(15));
    const QList<RichParagraph> expected = fullMeetingParagraphs();
    ASSERT_EQ(document.paragraphs.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(document.paragraphs[i], expected[i]) << i << ": " << expected[i].text.toStdString();
}

TEST(RichTextDocumentTest, SectionsFollowTheSamePresenceRulesAsTheTextDocuments)
{
    useBritishLocale();
    auto texts = [](const Recording& recording, int selection) {
        QStringList list;
        for (const RichParagraph& paragraph : renderAttributedText(recording, ExportSections::fromInt(selection)).paragraphs)
            list << paragraph.text;
        return list;
    };
    // Selection 0 yields an empty document, even for the full meeting.
    EXPECT_TRUE(texts(fullMeeting(), 0).isEmpty());
    // Notes asked for but missing add nothing; an empty transcript still has its heading.
    EXPECT_EQ(texts(meetingWithoutNotes(), 2), QStringList());
    // The three entries are the heading, the empty transcript line, and the section's blank
    // separator.
    EXPECT_EQ(texts(meetingWithEmptyTranscript(), 4), (QStringList{QStringLiteral("Transcript"), QString(), QString()}));
    EXPECT_EQ(texts(meetingWithEmptyChat(), 8), QStringList());
    EXPECT_EQ(texts(meetingWithEmptySummary(), 2), (QStringList{QStringLiteral("Summary"), QString(), QString()}));
    // Transcript and chat without the header.
    const QStringList twelve = texts(fullMeeting(), 12);
    EXPECT_EQ(twelve.constFirst(), QStringLiteral("Transcript"));
    EXPECT_EQ(twelve.at(3), QStringLiteral("Chat"));
}

TEST(RichTextDocumentTest, FontRolesHaveTheirSizesAndWeights)
{
    const std::pair<FontRole, DocumentFont> cases[] = {
        {FontRole::title, {18, true}},  {FontRole::metadata, {10, false}}, {FontRole::heading, {14, true}},
        {FontRole::label, {12, true}},  {FontRole::body, {11, false}},
    };
    // Sizes are in points. The RTF writer writes twice these values, as \fs36 for title, \fs24 for
    // label and \fs22 for body.
    for (const auto& [role, font] : cases)
        EXPECT_EQ(documentFont(role), font) << int(role);
}

TEST(RichTextDocumentTest, ParagraphLinesBreakAtEveryLineEnding)
{
    EXPECT_EQ(paragraphLines(QStringLiteral("a\nb\r\nc\rd")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // An empty text still yields one empty line, so a blank paragraph survives as a line.
    EXPECT_EQ(paragraphLines(QString()), QStringList{QString()});
}

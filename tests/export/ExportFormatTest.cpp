/*
 * Checks the export format enumeration's order, raw values, labels and extensions, the MIME lookup
 * by file extension, and the integer values of the section flags that menus pass.
 */
#include "ExportTestData.h"

#include "export/ExportFormat.h"

#include <gtest/gtest.h>

TEST(ExportFormatTest, FormatsListInMenuOrderWithTheirLabelsAndExtensions)
{
    // One row per format, in the order allCases must return them; row i is compared with element
    // i.
    const struct {
        ExportFormat format;
        const char* raw;
        const char* label;
        const char* extension;
    } table[] = {
        {ExportFormat::txt, "txt", "Plain Text (.txt)", "txt"},
        {ExportFormat::markdown, "markdown", "Markdown (.md)", "md"},
        {ExportFormat::rtf, "rtf", "Rich Text (.rtf)", "rtf"},
        {ExportFormat::docx, "docx", "Word Document (.docx)", "docx"},
    };
    const QList<ExportFormat> all = allCases<ExportFormat>();
    ASSERT_EQ(all.size(), 4);
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], table[i].format);
        EXPECT_EQ(rawValue(table[i].format), QString::fromLatin1(table[i].raw));
        EXPECT_EQ(fromRawValue<ExportFormat>(QString::fromLatin1(table[i].raw)), table[i].format);
        EXPECT_EQ(displayName(table[i].format), QString::fromUtf8(table[i].label));
        EXPECT_EQ(fileExtension(table[i].format), QString::fromLatin1(table[i].extension));
    }
    // Raw values must match exactly, so neither the extension "md" nor an upper-cased "TXT" is
    // accepted as a raw value.
    EXPECT_FALSE(fromRawValue<ExportFormat>(u"md").has_value());
    EXPECT_FALSE(fromRawValue<ExportFormat>(u"TXT").has_value());
}

TEST(ExportFormatTest, ContentTypesComeFromTheMimeDatabase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"rtf", "application/rtf"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    for (const auto& [extension, mime] : cases) {
        const std::optional<QMimeType> type = contentType(QString::fromLatin1(extension));
        ASSERT_TRUE(type.has_value()) << extension;
        EXPECT_EQ(type->name(), QString::fromLatin1(mime));
    }
    // The lookup takes a file extension, not a raw value, so "markdown" finds no type; "pdf",
    // which is none of the four extensions, yields none too.
    EXPECT_FALSE(contentType(QStringLiteral("markdown")).has_value());
    EXPECT_FALSE(contentType(QStringLiteral("pdf")).has_value());
}

TEST(ExportFormatTest, SectionsAreTheBitsTheMenusPass)
{
    // Header and transcript together give 5, and all four flags give 15. With notes at 2 and chat
    // at 8, this puts header at 1 and transcript at 4.
    EXPECT_EQ(ExportSections(ExportSection::header | ExportSection::transcript).toInt(), 5);
    EXPECT_EQ((ExportSection::header | ExportSection::notes | ExportSection::transcript | ExportSection::chat).toInt(),
              15);
}

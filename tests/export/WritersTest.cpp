/*
 * Tests the file writers that sit below the renderers: RTF and XML text escaping, the shape of an
 * RTF document, the bytes of a text export, and what happens when a write fails. The failure tests
 * expect writeExport to throw ExportError and to leave any earlier file untouched, with nothing
 * left beside it. They cause the failure first by lowering the process file-size limit, then,
 * where a small disk can be mounted, by filling it.
 */
#include "ExportTestData.h"

#include "export/ExportError.h"
#include "export/ExportWriter.h"
#include "export/RtfWriter.h"
#include "export/TextDocuments.h"
#include "export/XmlText.h"
#include "support/ScratchMount.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace ExportTestData;

TEST(WritersTest, RtfEscapesEveryCharacterThatCouldChangeTheDocument)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("C:\\temp"), "C:\\\\temp"},
        {QStringLiteral("{\\field{\\*\\fldinst x}}"), "\\{\\\\field\\{\\\\*\\\\fldinst x\\}\\}"},
        {QStringLiteral("caf\u00e9"), "caf\\u233?"},
        {QStringLiteral("\u4e2d"), "\\u20013?"},
        {QStringLiteral("\uffe0"), "\\u-32?"},
        {QStringLiteral("😀"), "\\u-10179?\\u-8704?"},
        {QStringLiteral("a\tb"), "a\\tab b"},
        {QStringLiteral("bell\x07 nul\x01"), "bell nul"},
    };
    for (const auto& [text, escaped] : cases) {
        RichTextDocument document;
        document.append(text, FontRole::body);
        // Index 0 after splitting is the document's opening, so the first paragraph is at index 1;
        // body text uses font 0 at \fs22.
        EXPECT_EQ(rtfDocument(document).split('\n').at(1), "\\pard\\plain\\f0\\fs22 " + escaped + "\\par")
            << text.toStdString();
    }
}

TEST(WritersTest, RtfIsAsciiWithOneParagraphPerLineInItsFont)
{
    RichTextDocument document;
    document.append(QStringLiteral("Title"), FontRole::title);
    // A two-line text becomes two \par paragraphs, each repeating the label font, and the blank
    // line becomes an empty body paragraph.
    document.append(QStringLiteral("one\ntwo"), FontRole::label);
    document.appendBlankLine();
    const QByteArray rtf = rtfDocument(document);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    EXPECT_TRUE(rtf.contains("\\fs36\\b Title\\par\n\\pard\\plain\\f0\\fs24\\b one\\par\n\\pard\\plain\\f0\\fs24\\b two\\par\n"
                             "\\pard\\plain\\f0\\fs22 \\par\n"));
    for (const char byte : rtf)
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
}

TEST(WritersTest, XmlTextEscapesMarkupAndDropsWhatXmlForbids)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("</w:t><w:p>"), "&lt;/w:t&gt;&lt;w:p&gt;"},
        {QStringLiteral("R&D \"quoted\""), "R&amp;D &quot;quoted&quot;"},
        {QStringLiteral("a\x01\x0b\x1f" "b"), "ab"},
        {QStringLiteral("tab\there"), "tab\there"},
        {QString(QChar(0xfffe)) + QChar(0xffff) + u'x', "x"},
        {QString(QChar(0xd800)) + u'y' + QChar(0xdc00), "y"},
        {QStringLiteral("😀 caf\u00e9"), "\xf0\x9f\x98\x80 caf\xc3\xa9"},
    };
    // U+FFFE, U+FFFF and unpaired surrogates are dropped, while a valid surrogate pair comes out
    // as four UTF-8 bytes.
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(xmlEscaped(text), escaped) << text.toStdString();
}

TEST(WritersTest, TextExportsAreUtf8WithoutByteOrderMark)
{
    useBritishLocale();
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.md"));
    writeExport(fullMeeting(), ExportSections::fromInt(15), ExportFormat::markdown, path);
    // The file's bytes must equal the rendered Markdown's UTF-8 with nothing in front, which rules
    // out a byte order mark.
    EXPECT_EQ(TestSupport::readFile(path), renderMarkdown(fullMeeting(), ExportSections::fromInt(15)).toUtf8());
}

TEST(WritersTest, FailedWritesLeaveTheOldFileAndNoPartialFile)
{
    useBritishLocale();
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("meeting.txt"));
    TestSupport::writeFile(path, "the export from last week\n");

    // A disk that fills up halfway through: the file size limit stands in for it.
    struct rlimit saved {};
    // The current limits are saved so they can be restored after the write, whatever its outcome.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is less than the full meeting's text export, so the write is cut off partway
    // through.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<QString> reason;
    try {
        writeExport(fullMeeting(), ExportSections::fromInt(15), ExportFormat::txt, path);
    } catch (const ExportError& error) {
        reason = error.message();
    }
    // The limit is restored before any assertion, since a failed ASSERT returns early and would
    // otherwise leave the limit in place for the rest of the suite.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(reason.has_value()) << "a failed write was reported as success; the file now holds "
                                    << TestSupport::readFile(path).size() << " bytes";
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_EQ(TestSupport::readFile(path), "the export from last week\n");
    // Hidden files are listed too, so a leftover dot-prefixed temporary file would fail this
    // check.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("meeting.txt")});

    // A folder that is not there.
    const QString missing = folder.filePath(QStringLiteral("gone/meeting.rtf"));
    // Selection 5 is header and transcript; with the parent folder missing, the write must throw
    // and leave no file.
    EXPECT_THROW(writeExport(fullMeeting(), ExportSections::fromInt(5), ExportFormat::rtf, missing), ExportError);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(WritersTest, AFullDiskSaysSoAndKeepsTheOldFile)
{
    useBritishLocale();
    const QTemporaryDir folder;
    ScratchMount disk(folder.filePath(QStringLiteral("disk")), 64);
    // When the scratch disk cannot be mounted, the test is skipped rather than failed.
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small disk here: " << disk.error().toStdString();
    const QString path = folder.filePath(QStringLiteral("disk/meeting.docx"));
    TestSupport::writeFile(path, "the export from last week\n");
    // The old file is written before the disk is filled, so it is present on the full disk and
    // must survive the failed write.
    disk.fill();

    try {
        writeExport(fullMeeting(), ExportSections::fromInt(15), ExportFormat::docx, path);
        ADD_FAILURE() << "a write to a full disk was reported as success";
    } catch (const ExportError& error) {
        // The message must begin with the free-space wording and include the path of the disk's
        // folder.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("There isn't enough free space"))) << error.what();
        EXPECT_TRUE(error.message().contains(folder.filePath(QStringLiteral("disk")))) << error.what();
    }
    EXPECT_EQ(TestSupport::readFile(path), "the export from last week\n");
}

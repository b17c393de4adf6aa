/*
 * Compares the plain-text and Markdown renderers against golden files for every meeting shape and
 * several section selections. It also checks the metadata lines directly: the date format set by
 * the locale, the duration cut toward zero, and missing fields left out. goldenBlocks splits each
 * file into named section blocks, and expectedDocument rebuilds any selection from them, so one
 * file per shape and format covers every selection. The fixture sets the British locale before
 * each test because the date line depends on QLocale's default.
 */
#include "ExportTestData.h"

#include "export/TextDocuments.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

using namespace ExportTestData;

namespace {
// A golden file holds one block per section, each under a line "@@@ <section>".
// A document is its selected sections' lines in order, joined by line feeds, so
// it is the selected blocks one after another without the last line feed.
QMap<QString, QString> goldenBlocks(const QString& fileName)
{
    QFile file(QStringLiteral(EXPORT_GOLDEN_DIR "/") + fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // split leaves an empty last entry after the final line feed, and dropping it keeps blocks
    // free of a stray blank line. A file with no final line feed would lose its real last line
    // here.
    lines.removeLast(); // after the file's final line feed
    QMap<QString, QString> blocks;
    QString current;
    for (const QString& line : lines) {
        // Lines before the first marker go into a block with an empty name, which expectedDocument
        // never reads.
        if (line.startsWith(QStringLiteral("@@@ ")))
            current = line.mid(4);
        else
            blocks[current] += line + u'\n';
    }
    return blocks;
}

QString expectedDocument(const QMap<QString, QString>& blocks, ExportSections sections)
{
    // Blocks are joined in this fixed order, whatever flags are set.
    const std::pair<ExportSection, const char*> order[] = {{ExportSection::header, "header"},
                                                           {ExportSection::notes, "notes"},
                                                           {ExportSection::transcript, "transcript"},
                                                           {ExportSection::chat, "chat"}};
    QString document;
    for (const auto& [section, name] : order) {
        if (sections.testFlag(section))
            document += blocks.value(QString::fromLatin1(name));
    }
    // Drops the last line feed. For example, selection 5 is the header block then the transcript
    // block, minus the final feed; selection 0 stays empty.
    document.chop(document.isEmpty() ? 0 : 1);
    return document;
}

class TextDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { useBritishLocale(); }
};
}

TEST_F(TextDocumentsTest, PlainTextAndMarkdownMatchTheGoldenFilesForEverySelection)
{
    // 0 selects nothing, 3 header and notes, 5 header and transcript, 7 everything but chat, 12
    // transcript and chat, and 15 everything.
    const int selections[] = {0, 3, 5, 7, 12, 15};
    for (const MeetingShape& shape : meetingShapes) {
        const Recording recording = shape.make();
        const auto plain = goldenBlocks(QString::fromLatin1(shape.name) + QStringLiteral(".txt"));
        const auto markdown = goldenBlocks(QString::fromLatin1(shape.name) + QStringLiteral(".md"));
        for (const int selection : selections) {
            const auto sections = ExportSections::fromInt(selection);
            EXPECT_EQ(renderPlainText(recording, sections), expectedDocument(plain, sections))
                << shape.name << " txt, selection " << selection;
            EXPECT_EQ(renderMarkdown(recording, sections), expectedDocument(markdown, sections))
                << shape.name << " md, selection " << selection;
        }
    }
}

TEST_F(TextDocumentsTest, TheDateIsTheLongDateWithoutWeekdayAndTheTimeToTheMinute)
{
    const Recording recording = bareMeeting(QStringLiteral("Plan"));
    const struct {
        QLocale locale;
        const char* expected;
    } cases[] = {
        {QLocale::c(), "Date: 14 March 2025 09:26"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Date: March 14, 2025 9:26 AM"},
        {QLocale(QLocale::German, QLocale::Germany), "Date: 14. März 2025 09:26"},
    };
    for (const auto& c : cases) {
        // The renderer reads the default locale, so each case sets it, and the British locale is
        // put back after the loop for later tests.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(exportMetadataLines(recording).first(), QString::fromUtf8(c.expected)) << c.locale.name().toStdString();
    }
    useBritishLocale();
}

TEST_F(TextDocumentsTest, MetadataCutsTheDurationTowardZeroAndSkipsMissingFields)
{
    Recording recording = bareMeeting(QStringLiteral("Plan"));
    EXPECT_EQ(exportMetadataLines(recording), QStringList{QStringLiteral("Date: 14 March 2025 09:26")});

    // 59 999 ms shows as "0 min 59 sec"; the last 999 ms are dropped.
    recording.endedAt = recording.startedAt.addMSecs(59'999);
    // The language code comes out upper-cased with its hyphen kept, and participants keep the
    // order given.
    recording.transcriptLanguage = QStringLiteral("pt-br");
    recording.participants = QStringList{QStringLiteral("Bo"), QStringLiteral("Ana")};
    EXPECT_EQ(exportMetadataLines(recording).mid(1),
              (QStringList{QStringLiteral("Duration: 0 min 59 sec"), QStringLiteral("Participants: Bo, Ana"),
                           QStringLiteral("Language: PT-BR")}));
    // The plain-text header opens with the title on a "MEETING:" line.
    EXPECT_EQ(plainTextHeader(recording).split(u'\n').constFirst(), QStringLiteral("MEETING: Plan"));
}

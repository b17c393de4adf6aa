// Opens exported RTF and DOCX files in real readers: LibreOffice (headless, one
// run per conversion for all files) and python-docx.
#include "ExpectedParagraphs.h"
#include "ExportTestData.h"

#include "export/ExportWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace ExportTestData;

namespace {
// Text that tries to break out of its place in each format.
const QString hostileText = QStringLiteral(
    "Before {\\field{\\*\\fldinst HYPERLINK \"http://evil.example\"}{\\fldrslt click}} and \\par\\b bold\\b0 "
    "</w:t></w:r></w:p><w:p><w:r><w:t>injected & <b>tags</b>\x01 caf\u00e9 😀\tdone");
// What a reader shows of it: everything but the control character.
const QString hostileShown = QString(hostileText).remove(QChar(0x01));

Recording hostileMeeting()
{
    Recording recording = bareMeeting(QStringLiteral("{\\rtf1 Title} </w:t>"));
    recording.transcript = hostileText;
    return recording;
}

// One paragraph per line, as a reader shows the document.
QList<RichParagraph> expandedLines(const QList<RichParagraph>& paragraphs)
{
    QList<RichParagraph> lines;
    for (const RichParagraph& paragraph : paragraphs) {
        for (const QString& line : paragraphLines(paragraph.text))
            lines.append({line, paragraph.role});
    }
    return lines;
}

QList<RichParagraph> hostileMeetingParagraphs()
{
    return {{QStringLiteral("{\\rtf1 Title} </w:t>"), FontRole::title},
            {QStringLiteral("Date: 14 March 2025 09:26"), FontRole::metadata},
            {QString(), FontRole::body},
            {QStringLiteral("Transcript"), FontRole::heading},
            {hostileShown, FontRole::body},
            {QString(), FontRole::body}};
}

QStringList texts(const QList<RichParagraph>& paragraphs)
{
    QStringList list;
    for (const RichParagraph& paragraph : paragraphs)
        list << paragraph.text;
    return list;
}

class ReadersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useBritishLocale();
        folder = std::make_unique<QTemporaryDir>();
        const QString exports = folder->filePath(QStringLiteral("exports"));
        QDir().mkpath(exports);
        const std::tuple<const char*, Recording, int> meetings[] = {
            {"full", fullMeeting(), 15}, {"hostile", hostileMeeting(), 5}, {"empty", fullMeeting(), 0}};
        for (const auto& [name, recording, selection] : meetings) {
            const ExportSections sections = ExportSections::fromInt(selection);
            for (const ExportFormat format : {ExportFormat::rtf, ExportFormat::docx})
                writeExport(recording, sections, format, exports + u'/' + exportName(name, format));
        }
        const QStringList all = QDir(exports).entryList(QDir::Files);
        // For a person to open and look at.
        if (const QString keep = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR"); !keep.isEmpty()) {
            for (const QString& file : all)
                QFile::copy(exports + u'/' + file, keep + u'/' + file);
        }
        const QStringList rtfs = QDir(exports).entryList({QStringLiteral("*.rtf")});
        convert(QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("text"), all);
        convert(QStringLiteral("docx"), QStringLiteral("docx"), rtfs);
    }

    static void TearDownTestSuite() { folder.reset(); }

    static QString exportName(const char* meeting, ExportFormat format)
    {
        // Distinct stems: LibreOffice names each converted file after its source's stem.
        return QString::fromLatin1(meeting) + u'-' + fileExtension(format) + u'.' + fileExtension(format);
    }

    // One soffice run converts every file; its own profile keeps it off the user's.
    static void convert(const QString& filter, const QString& outputFolder, const QStringList& files)
    {
        QStringList arguments{
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder->filePath(QStringLiteral("profile"))).toString(),
            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
            QStringLiteral("--outdir"), folder->filePath(outputFolder)};
        for (const QString& file : files)
            arguments << folder->filePath(QStringLiteral("exports/") + file);
        QProcess soffice;
        soffice.start(QStringLiteral("soffice"), arguments);
        ASSERT_TRUE(soffice.waitForFinished(180'000)) << "soffice did not finish";
        ASSERT_EQ(soffice.exitCode(), 0) << soffice.readAllStandardError().toStdString();
    }

    // The document as LibreOffice's plain-text export shows it, one entry per paragraph.
    static QStringList libreOfficeLines(const QString& fileName)
    {
        QString text = QString::fromUtf8(TestSupport::readFile(folder->filePath(QStringLiteral("text/") + fileName)));
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(u'\n');
        if (lines.constLast().isEmpty())
            lines.removeLast();
        return lines;
    }

    static QJsonArray pythonDocxParagraphs(const QString& path)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(EXPORT_TEST_DIR "/docx_paragraphs.py"), path});
        EXPECT_TRUE(python.waitForFinished(60'000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(path).toArray();
    }

    // Text, weight and size of every paragraph match; blank lines carry no run.
    static void expectParagraphs(const QJsonArray& actual, const QList<RichParagraph>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject paragraph = actual[i].toObject();
            EXPECT_EQ(paragraph.value(QStringLiteral("text")).toString(), expected[i].text) << i;
            const DocumentFont font = documentFont(expected[i].role);
            for (const QJsonValue run : paragraph.value(QStringLiteral("runs")).toArray()) {
                EXPECT_EQ(run.toArray()[0].toBool(), font.bold) << i << ": " << expected[i].text.toStdString();
                EXPECT_EQ(run.toArray()[1].toDouble(), font.pointSize) << i << ": " << expected[i].text.toStdString();
            }
        }
    }

    static inline std::unique_ptr<QTemporaryDir> folder;
};
}

// One test, so LibreOffice starts only twice for the whole suite.
TEST_F(ReadersTest, RtfAndDocxOpenAsTheDocumentTheyShouldBe)
{
    const QList<RichParagraph> full = expandedLines(fullMeetingParagraphs());
    const QList<RichParagraph> hostile = hostileMeetingParagraphs();
    for (const QString& format : {QStringLiteral("rtf"), QStringLiteral("docx")}) {
        SCOPED_TRACE(format.toStdString());
        // Text as LibreOffice reads it: every paragraph, and outside text as literal text.
        EXPECT_EQ(libreOfficeLines(QStringLiteral("full-%1.txt").arg(format)), texts(full));
        EXPECT_EQ(libreOfficeLines(QStringLiteral("hostile-%1.txt").arg(format)), texts(hostile));
        // Text, weight and size as python-docx reads them; the RTF as LibreOffice saved it as DOCX.
        const QString docxFolder = format == u"rtf" ? QStringLiteral("docx/") : QStringLiteral("exports/");
        expectParagraphs(pythonDocxParagraphs(folder->filePath(docxFolder + QStringLiteral("full-%1.docx").arg(format))),
                         full);
        expectParagraphs(
            pythonDocxParagraphs(folder->filePath(docxFolder + QStringLiteral("hostile-%1.docx").arg(format))), hostile);
        // A document without sections still opens, and holds no text.
        EXPECT_EQ(libreOfficeLines(QStringLiteral("empty-%1.txt").arg(format)).join(QString()), QString());
        for (const QJsonValue paragraph :
             pythonDocxParagraphs(folder->filePath(docxFolder + QStringLiteral("empty-%1.docx").arg(format))))
            EXPECT_EQ(paragraph.toObject().value(QStringLiteral("text")).toString(), QString());
    }
}

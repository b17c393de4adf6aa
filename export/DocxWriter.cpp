/*
 * Builds a minimal Office Open XML word-processing package in memory from a RichTextDocument.
 * documentXml turns every line of every paragraph into a WordprocessingML paragraph whose run
 * properties come from the paragraph's font role. docxPackage opens a zip archive on an in-memory
 * buffer source, adds the content types, the package relationships and the body, closes the
 * archive so the zip is written into that buffer, then reads the buffer back with readAll. Every
 * libzip failure goes through throwZipError as an ExportError, and the unique_ptr handles free the
 * source or discard the archive while the exception unwinds.
 */
#include "export/DocxWriter.h"

#include "export/ExportError.h"
#include "export/XmlText.h"

#include <QCoreApplication>

#include <zip.h>

#include <memory>

namespace {
// Declares default types for the .rels and .xml extensions and overrides word/document.xml as the
// main document part, so the three entries added in docxPackage are all typed.
const QByteArray contentTypes = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>");

// The one package relationship, rId1, marks word/document.xml as the office document, which is how
// a reader finds the body.
const QByteArray packageRelationships = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>");

// w:sz and w:szCs count half-points, so an 11 pt font becomes "22". The family is set for the
// ascii, hAnsi and complex-script ranges, and bold sets both w:b and w:bCs.
QByteArray runProperties(DocumentFont font)
{
    const QByteArray size = QByteArray::number(font.pointSize * 2);
    return QByteArrayLiteral("<w:rPr><w:rFonts w:ascii=\"") + documentFontFamily + "\" w:hAnsi=\"" + documentFontFamily
        + "\" w:cs=\"" + documentFontFamily + "\"/>" + (font.bold ? "<w:b/><w:bCs/>" : "") + "<w:sz w:val=\"" + size
        + "\"/><w:szCs w:val=\"" + size + "\"/></w:rPr>";
}

// One paragraph; the paragraph mark carries the font too, so a blank line keeps its size.
QByteArray paragraphXml(const QString& line, DocumentFont font)
{
    const QByteArray properties = runProperties(font);
    QByteArray xml = "<w:p><w:pPr>" + properties + "</w:pPr>";
    // An empty line gets a paragraph that holds only its properties and no run, which gives a
    // blank line at the role's size.
    if (!line.isEmpty()) {
        xml += "<w:r>" + properties;
        // Tabs become w:tab elements between text pieces: "a\tb" gives a, tab, b, and "\tx" gives
        // an empty first piece, so only the tab and then x are written. xml:space="preserve" keeps
        // leading and trailing spaces.
        const QStringList pieces = line.split(u'\t');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                xml += "<w:tab/>";
            if (!pieces[i].isEmpty())
                xml += "<w:t xml:space=\"preserve\">" + xmlEscaped(pieces[i]) + "</w:t>";
        }
        xml += "</w:r>";
    }
    return xml + "</w:p>";
}

// Each RichParagraph expands into one w:p per line from paragraphLines, all in that paragraph's
// font. An empty text still splits into one empty line, so appendBlankLine yields one blank
// paragraph.
QByteArray documentXml(const RichTextDocument& document)
{
    QByteArray xml = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>");
    for (const RichParagraph& paragraph : document.paragraphs) {
        for (const QString& line : paragraphLines(paragraph.text))
            xml += paragraphXml(line, documentFont(paragraph.role));
    }
    // The empty w:sectPr closes the body with default section settings.
    return xml + "<w:sectPr/></w:body></w:document>";
}

// The reason text comes from libzip and is inserted into a translated message.
[[noreturn]] void throwZipError(zip_error_t* error)
{
    const QString reason = QString::fromUtf8(zip_error_strerror(error));
    throw ExportError(QCoreApplication::translate("ExportError", "The document could not be packaged (%1).").arg(reason));
}

// Frees a source this code still owns. Once an entry has been added, the archive owns that source
// instead.
struct SourceRelease {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceRelease>;

// zip_discard closes the archive without writing it, which is what an exception path needs.
struct ArchiveRelease {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveRelease>;

// On success the archive takes ownership of the source. On failure it does not, so the source is
// freed here before throwing.
void addEntry(zip_t* archive, const char* name, const QByteArray& data)
{
    // The buffer is read when the archive is closed, and `data` outlives that.
    zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source)
        throwZipError(zip_get_error(archive));
    if (zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throwZipError(zip_get_error(archive));
    }
}

// Opens the source, reads its size from stat and loops until every byte is read. A read of zero or
// less before the end closes the source and throws.
QByteArray readAll(zip_source_t* source)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_open(source) < 0 || zip_source_stat(source, &stat) < 0)
        throwZipError(zip_source_error(source));
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    while (done < stat.size) {
        const zip_int64_t read = zip_source_read(source, bytes.data() + done, stat.size - done);
        if (read <= 0) {
            zip_source_close(source);
            throwZipError(zip_source_error(source));
        }
        done += zip_uint64_t(read);
    }
    zip_source_close(source);
    return bytes;
}
}

// The body is built before any libzip call, so a rendering problem cannot leave an archive half
// made.
QByteArray docxPackage(const RichTextDocument& document)
{
    const QByteArray body = documentXml(document);

    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer source, which receives the finished zip.
    SourceHandle buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        throwZipError(&error);
    // ZIP_TRUNCATE starts an empty archive over the buffer.
    ArchiveHandle archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive)
        throwZipError(&error);
    // Closing the archive would otherwise free the buffer that receives the zip.
    zip_source_keep(buffer.get());

    addEntry(archive.get(), "[Content_Types].xml", contentTypes);
    addEntry(archive.get(), "_rels/.rels", packageRelationships);
    addEntry(archive.get(), "word/document.xml", body);
    // zip_close writes the archive into the buffer. If it fails, the handle still discards the
    // archive.
    if (zip_close(archive.get()) < 0)
        throwZipError(zip_get_error(archive.get()));
    // A successful zip_close has already freed the archive, so the handle gives it up rather than
    // discard it a second time.
    archive.release();
    // The buffer reference kept above is still owned by the SourceHandle, which frees it after the
    // bytes are copied out.
    return readAll(buffer.get());
}

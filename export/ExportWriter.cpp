#include "export/ExportWriter.h"

#include "export/DocxWriter.h"
#include "export/ExportError.h"
#include "export/RtfWriter.h"
#include "export/TextDocuments.h"

#include <QSaveFile>

QByteArray exportBytes(const Recording& recording, ExportSections sections, ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        return renderPlainText(recording, sections).toUtf8();
    case ExportFormat::markdown:
        return renderMarkdown(recording, sections).toUtf8();
    case ExportFormat::rtf:
        return rtfDocument(renderAttributedText(recording, sections));
    case ExportFormat::docx:
        return docxPackage(renderAttributedText(recording, sections));
    }
    return {};
}

void writeExport(const Recording& recording, ExportSections sections, ExportFormat format, const QString& path)
{
    const QByteArray bytes = exportBytes(recording, sections, format);
    QSaveFile file(path);
    // Unbuffered, so a short write fails here: a buffered QSaveFile flushes on
    // commit, ignores a failed flush and puts the truncated file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ExportError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ExportError(reason);
    }
    if (!file.commit())
        throw ExportError(file.errorString());
}

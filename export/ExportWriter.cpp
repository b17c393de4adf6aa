#include "export/ExportWriter.h"

#include "export/DocxWriter.h"
#include "export/ExportError.h"
#include "export/RtfWriter.h"
#include "export/TextDocuments.h"
#include "platform/DiskSpace.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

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

namespace {
// A full disk is told by the error code of the failed call, whatever the
// system's text says; any other failure keeps that text.
ExportError writeFailure(const QString& path, const QString& reason, int code, qint64 size)
{
    if (DiskSpace::isNoSpaceError(code))
        return ExportError(DiskSpace::notEnoughSpaceText(QFileInfo(path).absolutePath(), size));
    return ExportError(reason);
}
}

void writeExport(const Recording& recording, ExportSections sections, ExportFormat format, const QString& path)
{
    const QByteArray bytes = exportBytes(recording, sections, format);
    QSaveFile file(path);
    // Unbuffered, so a short write fails here: a buffered QSaveFile flushes on
    // commit, ignores a failed flush and puts the truncated file in place. It
    // also leaves the failed system call's errno as the call returns.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw writeFailure(path, file.errorString(), errno, bytes.size());
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int code = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeFailure(path, reason, code, bytes.size());
    }
    errno = 0;
    if (!file.commit())
        throw writeFailure(path, file.errorString(), errno, bytes.size());
}

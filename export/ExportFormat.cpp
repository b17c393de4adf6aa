/*
 * Maps each ExportFormat to its menu label and file extension, and maps an extension back to a
 * MIME type through Qt's MIME database.
 */
#include "export/ExportFormat.h"

#include <QCoreApplication>
#include <QMimeDatabase>

QString displayName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        return QCoreApplication::translate("ExportFormat", "Plain Text (.txt)");
    case ExportFormat::markdown:
        return QCoreApplication::translate("ExportFormat", "Markdown (.md)");
    case ExportFormat::rtf:
        return QCoreApplication::translate("ExportFormat", "Rich Text (.rtf)");
    case ExportFormat::docx:
        return QCoreApplication::translate("ExportFormat", "Word Document (.docx)");
    }
    // Reached only by a value outside the enum, which gets an empty label.
    return {};
}

QString fileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        return QStringLiteral("txt");
    case ExportFormat::markdown:
        return QStringLiteral("md");
    case ExportFormat::rtf:
        return QStringLiteral("rtf");
    case ExportFormat::docx:
        return QStringLiteral("docx");
    }
    // A value outside the enum gets an empty extension.
    return {};
}

namespace {
// Returns nothing when the MIME database does not know the name, so a caller can try another type.
std::optional<QMimeType> knownType(const QString& name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    if (!type.isValid())
        return std::nullopt;
    return type;
}
}

std::optional<QMimeType> contentType(const QString& extension)
{
    if (extension == u"txt")
        return knownType(QStringLiteral("text/plain"));
    // Markdown falls back to plain text when the database lacks text/markdown.
    if (extension == u"md") {
        if (auto markdown = knownType(QStringLiteral("text/markdown")))
            return markdown;
        return knownType(QStringLiteral("text/plain"));
    }
    if (extension == u"rtf")
        return knownType(QStringLiteral("application/rtf"));
    if (extension == u"docx")
        return knownType(QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    // The comparisons are case-sensitive, so "TXT" or ".txt" also returns nothing.
    return std::nullopt;
}

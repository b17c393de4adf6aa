#pragma once

#include "library/StringEnum.h"

#include <QFlags>
#include <QMimeType>
#include <QString>

#include <optional>

// The four export file formats, in the order of every export menu, and the
// sections an export holds. Plain values and pure functions; any thread.
enum class ExportFormat { txt, markdown, rtf, docx };
template <> struct StringEnumCases<ExportFormat> {
    static constexpr std::array cases{
        std::pair{ExportFormat::txt, "txt"},
        std::pair{ExportFormat::markdown, "markdown"},
        std::pair{ExportFormat::rtf, "rtf"},
        std::pair{ExportFormat::docx, "docx"},
    };
};
// The export menu's label, e.g. "Markdown (.md)".
QString displayName(ExportFormat format);
// Without the dot: "txt", "md", "rtf", "docx".
QString fileExtension(ExportFormat format);

// The file type the save dialog offers for an extension: plain text for "txt",
// Markdown for "md" when the MIME database knows it (else plain text), RTF for
// "rtf", the Word document type for "docx" when known; nothing for any other text.
std::optional<QMimeType> contentType(const QString& extension);

// Which parts of a meeting an export holds. The values are stored in menus as a
// plain integer; sections are always written in this order.
enum class ExportSection : int { header = 1, notes = 2, transcript = 4, chat = 8 };
using ExportSections = QFlags<ExportSection>;
Q_DECLARE_OPERATORS_FOR_FLAGS(ExportSections)

#pragma once

#include "export/ExportFormat.h"
#include "library/Recording.h"

#include <QByteArray>
#include <QString>

// Renders a meeting in one format: UTF-8 text without a byte-order mark for TXT
// and Markdown, the rich-text document for RTF and DOCX. Pure; any thread.
// Throws ExportError when the DOCX package cannot be made.
QByteArray exportBytes(const Recording& recording, ExportSections sections, ExportFormat format);

// Renders and writes to `path` atomically: the bytes go to a temporary file in the
// same folder that then replaces `path`, so a failed write leaves an existing file
// as it was and no partial file behind. Blocking; any thread. Throws ExportError
// with the reason on any failure.
void writeExport(const Recording& recording, ExportSections sections, ExportFormat format, const QString& path);

#pragma once

#include "export/RichTextDocument.h"

#include <QByteArray>

// The document as RTF 1 text (pure ASCII). Meeting text can never change the
// document's structure: "\", "{" and "}" are escaped, every character beyond
// ASCII is a "\uN?" escape (two for a character outside the BMP, one per UTF-16
// unit), and control characters other than tab are dropped. Pure; any thread.
QByteArray rtfDocument(const RichTextDocument& document);

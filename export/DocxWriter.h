#pragma once

#include "export/RichTextDocument.h"

#include <QByteArray>

// The document as a minimal Office Open XML word-processing package (a zip of
// the content types, the package relationships and word/document.xml). Meeting
// text is XML-escaped and stripped of characters XML forbids, so it can never
// change the document's structure. Pure; any thread. Throws ExportError when the
// zip library fails.
QByteArray docxPackage(const RichTextDocument& document);

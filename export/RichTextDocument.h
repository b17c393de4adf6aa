#pragma once

#include "export/ExportFormat.h"
#include "library/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

// The document behind the RTF and DOCX exports: paragraphs in order, each with
// one font role and nothing else (no colour, indentation, lists or links). A plain
// value, usable from any thread.

enum class FontRole { title, metadata, heading, label, body };

struct DocumentFont {
    int pointSize = 11;
    bool bold = false;
    bool operator==(const DocumentFont&) const = default;
};
DocumentFont documentFont(FontRole role);
// One sans-serif family for every paragraph; readers without it substitute their own.
inline constexpr char documentFontFamily[] = "Arial";

struct RichParagraph {
    // May hold line feeds: the writers turn each into a paragraph break in the same font.
    QString text;
    FontRole role = FontRole::body;
    bool operator==(const RichParagraph&) const = default;
};

struct RichTextDocument {
    QList<RichParagraph> paragraphs;

    void append(const QString& text, FontRole role) { paragraphs.append({text, role}); }
    void appendBlankLine() { append({}, FontRole::body); }
};

// A paragraph's text cut at its line breaks (LF, CR LF or a lone CR): a writer
// gives each line a paragraph of its own in the paragraph's font.
QStringList paragraphLines(const QString& text);

// The same sections, in the same order and under the same presence rules as the
// text documents, with title-case headings and no "MEETING:" prefix.
RichTextDocument renderAttributedText(const Recording& recording, ExportSections sections);

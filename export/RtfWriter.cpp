/*
 * Writes a RichTextDocument as RTF: a fixed header with one font, then one \pard paragraph per
 * line of each RichParagraph, with the role's size and weight and the text escaped by
 * appendEscaped.
 */
#include "export/RtfWriter.h"

namespace {
void appendEscaped(QByteArray& out, const QString& text)
{
    // Iterates UTF-16 units, so a character outside the BMP becomes two escapes, one per
    // surrogate.
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        if (code == u'\\' || code == u'{' || code == u'}') {
            out += '\\';
            out += char(code);
        } else if (code == u'\t') {
            out += "\\tab ";
        } else if (code < 0x20 || code == 0x7f) {
            continue;
        } else if (code < 0x80) {
            out += char(code);
        } else {
            // RTF takes a signed 16-bit number; "?" is what a reader without
            // Unicode shows instead.
            out += "\\u" + QByteArray::number(int(qint16(code))) + '?';
        }
    }
}

void appendParagraph(QByteArray& out, const QString& line, DocumentFont font)
{
    // \plain resets the character format left by the previous paragraph, \fs counts half-points,
    // and the trailing space ends the control word before the text.
    out += "\\pard\\plain\\f0\\fs" + QByteArray::number(font.pointSize * 2) + (font.bold ? "\\b " : " ");
    appendEscaped(out, line);
    out += "\\par\n";
}
}

QByteArray rtfDocument(const RichTextDocument& document)
{
    // Naming the generator keeps LibreOffice from emulating how Word spaces runs of blanks.
    QByteArray out = QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss ")
        + documentFontFamily + QByteArrayLiteral(";}}{\\*\\generator Mirvel;}\n");
    for (const RichParagraph& paragraph : document.paragraphs) {
        for (const QString& line : paragraphLines(paragraph.text))
            appendParagraph(out, line, documentFont(paragraph.role));
    }
    out += "}\n";
    return out;
}

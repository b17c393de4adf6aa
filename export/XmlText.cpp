/*
 * Builds XML character data from UTF-16 text in one pass: each unit or surrogate pair is copied,
 * replaced by an entity or dropped, and the result is encoded as UTF-8 only at the end.
 */
#include "export/XmlText.h"

#include <QString>

namespace {
// Tests a code point against XML 1.0's allowed characters; it is called with single UTF-16 units,
// so control units below 0x20 (other than tab, LF and CR), 0xFFFE and 0xFFFF fail.
bool allowedInXml(char32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}
}

QByteArray xmlEscaped(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A well-formed surrogate pair is copied whole without the range test, since any pair
        // encodes a code point from 0x10000 up, which XML allows.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += unit;
            clean += text[++i];
            continue;
        }
        if (unit.isSurrogate() || !allowedInXml(unit.unicode()))
            continue;
        switch (unit.unicode()) {
        case u'&':
            clean += QStringLiteral("&amp;");
            break;
        case u'<':
            clean += QStringLiteral("&lt;");
            break;
        case u'>':
            clean += QStringLiteral("&gt;");
            break;
        case u'"':
            clean += QStringLiteral("&quot;");
            break;
        default:
            clean += unit;
        }
    }
    return clean.toUtf8();
}

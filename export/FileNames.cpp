/*
 * Turns a meeting title into a file name for the save dialog. Reserved characters are replaced
 * first, then the stem is cut at a grapheme boundary so that stem and extension fit the byte limit
 * together.
 */
#include "export/FileNames.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
// The limit is counted in UTF-8 bytes, not characters.
constexpr qsizetype maximumNameBytes = 255;

// A tab or any Unicode space separator counts. Line feeds do not.
bool isHorizontalSpace(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

// The longest prefix of `text` that ends on a user-perceived character boundary
// and takes at most `maximumBytes` in UTF-8.
QString cutToBytes(const QString& text, qsizetype maximumBytes)
{
    // Returns a text that already fits without looking for boundaries.
    if (text.toUtf8().size() <= maximumBytes)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    // Walks grapheme boundaries and keeps the last one whose prefix still fits. An e followed by a
    // combining accent is one 3-byte grapheme, so with a 2-byte limit nothing is kept and the
    // result is empty.
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        if (QStringView(text).first(next).toUtf8().size() > maximumBytes)
            break;
        kept = next;
    }
    return text.first(kept);
}
}

QString sanitizedFileName(const QString& title)
{
    QString name = title;
    for (QChar& character : name) {
        if (QStringView(u"/\\?%*|\"<>:").contains(character))
            character = u'_';
    }
    // all_of is true for an empty range, so an empty title also becomes "MeetingNotes".
    if (std::all_of(name.cbegin(), name.cend(), isHorizontalSpace))
        return QStringLiteral("MeetingNotes");
    return name;
}

QString proposedFileName(const QString& title, ExportFormat format)
{
    const QString suffix = u'.' + fileExtension(format);
    // ".docx" takes 5 bytes, so its stem is cut to at most 250 bytes.
    return cutToBytes(sanitizedFileName(title), maximumNameBytes - suffix.toUtf8().size()) + suffix;
}

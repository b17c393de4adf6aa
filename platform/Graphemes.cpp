/*
 * Walks grapheme boundaries with Qt's boundary finder, so both functions cut and count text by
 * user-perceived characters.
 */
#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

QString firstGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (taken < count && finder.toNextBoundary() != -1)
        ++taken;
    // Fewer boundaries than `count` means the text ran out first and is returned whole; a `count`
    // of 0 returns an empty string.
    return taken < count ? text : text.left(finder.position());
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

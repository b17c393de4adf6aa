#include "views/common/TextPieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
// Longer than the longest words of ordinary talk, compounds included.
constexpr qsizetype longestWord = 64;
// Characters between the breaks a long run gets: lines stay nearly full.
constexpr qsizetype breakEvery = 8;

// The last boundary of `type` in `window` at or before `limit` and not before
// `earliest`; -1 when there is none.
qsizetype lastBoundary(QTextBoundaryFinder::BoundaryType type, const QString& window, qsizetype limit,
                       qsizetype earliest)
{
    QTextBoundaryFinder finder(type, window);
    finder.setPosition(limit);
    const qsizetype found = finder.isAtBoundary() ? limit : finder.toPreviousBoundary();
    return found >= earliest ? found : -1;
}

// Where the piece of `text` that starts at `start` ends, counted from `start`;
// `text` goes on after the longest piece. Only the piece's second half is
// searched: a cut halfway or later keeps pieces from getting short.
qsizetype pieceEnd(const QString& text, qsizetype start, qsizetype maxLength)
{
    const qsizetype half = maxLength / 2;
    // One unit more than the piece, so that a boundary at its end is told from the window's end.
    const QString tail = text.mid(start + half, maxLength - half + 1);
    for (const auto type : {QTextBoundaryFinder::Sentence, QTextBoundaryFinder::Line}) {
        if (const qsizetype end = lastBoundary(type, tail, maxLength - half, 1); end > 0)
            return half + end;
    }
    const qsizetype near = std::min<qsizetype>(16, maxLength);
    const QString last = text.mid(start + maxLength - near, near + 1);
    if (const qsizetype end = lastBoundary(QTextBoundaryFinder::Grapheme, last, near, 1); end > 0)
        return maxLength - near + end;
    // One user-perceived character longer than that: cut it, but not inside a surrogate pair.
    return text[start + maxLength].isLowSurrogate() ? maxLength - 1 : maxLength;
}

bool hasLongRun(const QString& text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWord)
            return true;
    }
    return false;
}
}

QStringList TextPieces::split(const QString& text, qsizetype maxLength)
{
    QStringList pieces;
    qsizetype start = 0;
    while (text.size() - start > maxLength) {
        const qsizetype end = pieceEnd(text, start, maxLength);
        pieces.append(text.mid(start, end));
        start += end;
    }
    pieces.append(text.mid(start));
    return pieces;
}

QString TextPieces::withBreaksInLongRuns(const QString& text)
{
    if (!hasLongRun(text))
        return text;
    QString broken;
    broken.reserve(text.size() + text.size() / breakEvery);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype runStart = 0;
    for (qsizetype runEnd = lines.toNextBoundary(); runEnd != -1; runEnd = lines.toNextBoundary()) {
        const QString run = text.mid(runStart, runEnd - runStart);
        runStart = runEnd;
        if (run.size() <= longestWord) {
            broken += run;
            continue;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
        qsizetype copied = 0;
        qsizetype count = 0;
        for (qsizetype next = characters.toNextBoundary(); next != -1; next = characters.toNextBoundary()) {
            if (++count % breakEvery != 0 || next == run.size())
                continue;
            broken += QStringView(run).mid(copied, next - copied);
            broken += QChar(0x200B);
            copied = next;
        }
        broken += QStringView(run).mid(copied);
    }
    return broken;
}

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

// What a layout starts a new run at: another script, or another direction.
// Characters of every script (spaces, marks, most punctuation) and without a
// direction of their own go with the run they stand in.
struct RunKey {
    QChar::Script script = QChar::Script_Common;
    QChar::Direction direction = QChar::DirON;

    // Takes in the character `c`; true when it starts a new run.
    bool startsRun(char32_t c)
    {
        bool changed = false;
        if (const QChar::Script own = QChar::script(c); own != QChar::Script_Common && own != QChar::Script_Inherited) {
            changed = script != QChar::Script_Common && own != script;
            script = own;
        }
        if (const QChar::Direction own = strongDirection(c); own != QChar::DirON) {
            changed = changed || (direction != QChar::DirON && own != direction);
            direction = own;
        }
        return changed;
    }

    // Left to right, right to left or a number: each gets its own level in a layout.
    static QChar::Direction strongDirection(char32_t c)
    {
        switch (QChar::direction(c)) {
        case QChar::DirL: return QChar::DirL;
        case QChar::DirR:
        case QChar::DirAL: return QChar::DirR;
        case QChar::DirEN:
        case QChar::DirAN: return QChar::DirEN;
        default: return QChar::DirON;
        }
    }
};

// How many units of `text` from `start` on hold at most `maxRuns` runs; looks
// no further than `window` units.
qsizetype lengthOfRuns(const QString& text, qsizetype start, qsizetype window, qsizetype maxRuns)
{
    const qsizetype end = std::min(text.size(), start + window);
    RunKey key;
    qsizetype runs = 1;
    for (qsizetype at = start; at < end; ++at) {
        const QChar unit = text[at];
        // Taken in with the high surrogate before it.
        if (unit.isLowSurrogate())
            continue;
        const bool pair = unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(unit, text[at + 1]) : unit.unicode();
        if (key.startsRun(c) && ++runs > maxRuns)
            return at - start;
    }
    return end - start;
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

QStringList TextPieces::split(const QString& text, qsizetype maxLength, qsizetype maxRuns)
{
    // A text no longer than a piece may hold runs fits, whatever runs it has: most turns of talk.
    if (text.size() <= std::min(maxLength, maxRuns))
        return {text};
    QStringList pieces;
    qsizetype start = 0;
    for (;;) {
        // One unit more than a piece: a text that goes on past the piece is told from one that ends there.
        const qsizetype limit = std::min(maxLength, lengthOfRuns(text, start, maxLength + 1, maxRuns));
        if (text.size() - start <= limit)
            break;
        const qsizetype end = pieceEnd(text, start, limit);
        pieces.append(text.mid(start, end));
        start += end;
    }
    pieces.append(text.mid(start));
    return pieces;
}

qsizetype TextPieces::Wrappable::laidOutOffset(qsizetype given) const
{
    return given + (std::lower_bound(breaks.cbegin(), breaks.cend(), given) - breaks.cbegin());
}

qsizetype TextPieces::Wrappable::givenOffset(qsizetype laidOut) const
{
    // The space added before the given text's break `i` stands at `breaks[i] + i` in the text as laid out.
    qsizetype low = 0;
    qsizetype high = breaks.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (breaks[middle] + middle < laidOut)
            low = middle + 1;
        else
            high = middle;
    }
    return laidOut - low;
}

TextPieces::Wrappable TextPieces::withBreaksInLongRuns(const QString& text)
{
    if (!hasLongRun(text))
        return {text, {}};
    Wrappable broken;
    broken.text.reserve(text.size() + text.size() / breakEvery);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype runStart = 0;
    for (qsizetype runEnd = lines.toNextBoundary(); runEnd != -1; runEnd = lines.toNextBoundary()) {
        const QStringView run = QStringView(text).mid(runStart, runEnd - runStart);
        if (run.size() <= longestWord) {
            broken.text += run;
            runStart = runEnd;
            continue;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run.data(), run.size());
        qsizetype copied = 0;
        qsizetype count = 0;
        for (qsizetype next = characters.toNextBoundary(); next != -1; next = characters.toNextBoundary()) {
            if (++count % breakEvery != 0 || next == run.size())
                continue;
            broken.text += run.mid(copied, next - copied);
            broken.text += QChar(0x200B);
            broken.breaks.append(runStart + next);
            copied = next;
        }
        broken.text += run.mid(copied);
        runStart = runEnd;
    }
    return broken;
}

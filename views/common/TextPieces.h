#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Long texts made ready for a painted list: each piece becomes a row of its
// own, so no single layout holds more than a few thousand characters or a few
// hundred changes of script or direction, and runs with no place to break a
// line get such places, so that they wrap at the row's width instead of
// running off it. Laying out a text takes time that grows faster than its
// length when a line may break nowhere, and faster than the number of its
// script and direction runs; in bounded pieces a megabyte is laid out in steps
// of a millisecond or two, whatever its scripts. Any thread.
namespace TextPieces {
// The longest piece, in UTF-16 units: longer than any turn of ordinary talk.
inline constexpr qsizetype maxLength = 4000;
// The most runs of one script and direction in a piece: more than a page of
// talk that mixes languages word by word holds.
inline constexpr qsizetype maxRuns = 400;

// `text` in pieces of at most `maxLength` units and `maxRuns` runs that,
// joined, give it back whole. A piece ends after a sentence (a line break ends
// one), else where a line may break, else between two user-perceived
// characters; a text that fits is one piece. `maxLength` is at least 2.
QStringList split(const QString& text, qsizetype maxLength = TextPieces::maxLength,
                  qsizetype maxRuns = TextPieces::maxRuns);

// A text as it is laid out: with a zero-width space after every few
// characters of each run longer than any word, in which a line could not break
// otherwise. Those spaces are for the layout alone: offsets in the text as
// given and as laid out convert both ways, so what is selected or copied is
// the text as given.
struct Wrappable {
    QString text;
    // Where the zero-width spaces went, as offsets in the text as given, in order.
    QList<qsizetype> breaks;

    // The offset in `text` of the place at `given` in the text as given.
    qsizetype laidOutOffset(qsizetype given) const;
    // The offset in the text as given of the place at `laidOut` in `text`; a
    // place just after an added space is the one just before it.
    qsizetype givenOffset(qsizetype laidOut) const;
};
// Texts without long runs come back as they are.
Wrappable withBreaksInLongRuns(const QString& text);
}

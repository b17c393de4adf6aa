#include "views/common/TextPieces.h"

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>

namespace {
const QChar zeroWidthSpace(0x200B);

// The most user-perceived characters between two places where a line may break.
qsizetype longestUnbrokenRun(const QString& text)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype start = 0;
    for (qsizetype end = lines.toNextBoundary(); end != -1; end = lines.toNextBoundary()) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.mid(start, end - start));
        qsizetype count = 0;
        while (characters.toNextBoundary() != -1)
            ++count;
        longest = std::max(longest, count - 1);
        start = end;
    }
    return longest;
}

struct Case {
    const char* name;
    QString text;
};

// Texts that once froze the transcript, and ordinary ones around the cuts.
QList<Case> cases()
{
    constexpr qsizetype megabyte = 1 << 20;
    QString talk;
    for (int line = 0; line < 400; ++line)
        talk += QStringLiteral("SPEAKER_%1: We should ship the release before Friday. Customers asked.\n").arg(line % 3);
    return {
        {"1 MB of 'a'", QString(megabyte, u'a')},
        {"1 MB of spaces", QString(megabyte, u' ')},
        {"1 MB of emoji", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(megabyte / 4)},
        // Each 'e' with an accent that combines with it: two units, one character.
        {"combining accents", QString::fromUtf8("e\xCC\x81").repeated(5001)},
        {"flags", QString::fromUtf8("\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8").repeated(3001)},
        {"lines of talk", talk},
        {"short", QStringLiteral("Hi. Hello.")},
        {"empty", QString()},
    };
}
}

// Cut into pieces, every text comes back whole, each piece short enough to lay
// out at once and never cut inside a character a reader sees as one.
TEST(TextPiecesTest, PiecesJoinToTheWholeTextAndCutOnlyBetweenCharacters)
{
    for (const auto& [name, text] : cases()) {
        SCOPED_TRACE(name);
        const QStringList pieces = TextPieces::split(text);
        EXPECT_EQ(pieces.join(QString()), text);
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
        qsizetype at = 0;
        for (const QString& piece : pieces) {
            EXPECT_LE(piece.size(), TextPieces::maxLength);
            EXPECT_TRUE(!piece.isEmpty() || pieces.size() == 1);
            at += piece.size();
            characters.setPosition(at);
            EXPECT_TRUE(text.isEmpty() || characters.isAtBoundary()) << at;
        }
    }
    // A text that fits is one piece; talk is cut after a sentence.
    EXPECT_EQ(TextPieces::split(QStringLiteral("Hi. Hello.")).size(), 1);
    const QStringList talk = TextPieces::split(cases()[5].text);
    ASSERT_GT(talk.size(), 1);
    for (const QString& piece : talk)
        EXPECT_TRUE(piece.endsWith(u'\n') || piece.endsWith(QLatin1String(". "))) << piece.right(20).toStdString();
}

// Letters that change script or direction one by one are cut into pieces of a
// few hundred, as they cost a layout that much more; text in one script, or
// mixing them word by word, keeps its long pieces.
TEST(TextPiecesTest, PiecesHoldAFewHundredChangesOfScriptOrDirection)
{
    const struct {
        const char* name;
        QString pattern;
        qsizetype shortestPiece;
        qsizetype longestPiece;
    } cases[] = {
        {"Latin and Hebrew letters by turns", QStringLiteral("aא"), TextPieces::maxRuns / 2, TextPieces::maxRuns},
        {"Latin and Greek letters by turns", QStringLiteral("aα"), TextPieces::maxRuns / 2, TextPieces::maxRuns},
        {"Arabic letters and digits by turns", QStringLiteral("ب1"), TextPieces::maxRuns / 2, TextPieces::maxRuns},
        {"Hebrew words", QStringLiteral("שלום לכולם, "), TextPieces::maxLength / 2, TextPieces::maxLength},
        {"Chinese", QStringLiteral("我们应该在星期五之前发布版本。"), TextPieces::maxLength / 2,
         TextPieces::maxLength},
        {"words in five scripts", QStringLiteral("release שלום مرحبا 发布 😀 "), TextPieces::maxLength / 2,
         TextPieces::maxLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.pattern.repeated(20000 / c.pattern.size());
        const QStringList pieces = TextPieces::split(text);
        EXPECT_EQ(pieces.join(QString()), text);
        for (const QString& piece : pieces.mid(0, pieces.size() - 1)) {
            EXPECT_GE(piece.size(), c.shortestPiece);
            EXPECT_LE(piece.size(), c.longestPiece);
        }
    }
}

// Runs with no place to break a line get one every few characters, and lose
// nothing; words and texts as people say them stay as they are.
TEST(TextPiecesTest, LongRunsGetPlacesToBreakAndOrdinaryTextStaysAsItIs)
{
    const QString compound = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung");
    for (const QString& ordinary : {compound.left(64) + QStringLiteral(" und so weiter."), cases()[5].text,
                                    cases()[2].text.left(4000), QString(4000, u' ')}) {
        const TextPieces::Wrappable same = TextPieces::withBreaksInLongRuns(ordinary);
        EXPECT_EQ(same.text, ordinary);
        EXPECT_TRUE(same.breaks.isEmpty());
    }
    for (const QString& run : {QString(4000, u'a'), compound + compound, cases()[3].text.left(4000)}) {
        const QString broken = TextPieces::withBreaksInLongRuns(run).text;
        EXPECT_NE(broken, run);
        EXPECT_EQ(QString(broken).remove(zeroWidthSpace), run);
        EXPECT_LE(longestUnbrokenRun(broken), 8);
    }
}

// A place in the text as given and the same place in the text as laid out
// convert both ways, also in a text that has zero-width spaces of its own.
TEST(TextPiecesTest, PlacesConvertBetweenTheTextAsGivenAndAsLaidOut)
{
    const QString url =
        QStringLiteral("https://example.com/") + QString(100, u'a') + zeroWidthSpace + QString(100, u'b');
    for (const QString& text : {url, QString(70, u'x'), cases()[3].text.left(300)}) {
        SCOPED_TRACE(text.left(30).toStdString());
        const TextPieces::Wrappable shown = TextPieces::withBreaksInLongRuns(text);
        ASSERT_FALSE(shown.breaks.isEmpty());
        for (qsizetype given = 0; given < text.size(); ++given) {
            const qsizetype laidOut = shown.laidOutOffset(given);
            EXPECT_EQ(shown.givenOffset(laidOut), given);
            // A place where a space was added is both before and after it;
            // past it, the same character follows the place in both texts.
            const qsizetype next = shown.breaks.contains(given) ? laidOut + 1 : laidOut;
            if (next != laidOut) {
                EXPECT_EQ(shown.text[laidOut], zeroWidthSpace);
                EXPECT_EQ(shown.givenOffset(next), given);
            }
            EXPECT_EQ(shown.text[next], text[given]) << given;
        }
        EXPECT_EQ(shown.laidOutOffset(text.size()), shown.text.size());
        // Taking out what was added gives the text back, its own zero-width space too.
        QString given = shown.text;
        for (qsizetype index = shown.breaks.size() - 1; index >= 0; --index)
            given.remove(shown.breaks[index] + index, 1);
        EXPECT_EQ(given, text);
    }
}

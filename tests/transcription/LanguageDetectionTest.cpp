/*
 * Checks dominantLanguage, which takes text and a confidence threshold and gives back a language
 * code or nothing. The first test reads one table of sentences at two thresholds. The second test
 * checks that the minimum length counts user-perceived characters after white space is trimmed.
 */
#include "transcription/LanguageDetection.h"

#include <gtest/gtest.h>

namespace {
// What the detector says at the transcription job's threshold and at the
// detail view's; "-" for no answer.
struct Case {
    const char* name;
    QString text;
    const char* at085;
    const char* at04;
};

// Turns an absent answer into "-" so that optional results compare as plain strings against the
// table's expected columns.
std::string answer(const std::optional<QString>& language)
{
    return language.value_or(QStringLiteral("-")).toStdString();
}
}

TEST(LanguageDetectionTest, ConfidentOnOrdinarySentencesSilentOnShortMixedOrNumericText)
{
    // Each row is checked at 0.85 and at 0.4. A row whose two columns differ, such as "a short
    // sentence" giving "-" and then "en", is an answer whose confidence reaches the lower
    // threshold but not the higher one.
    const Case cases[] = {
        {"English", "The quarterly budget review is scheduled for next Tuesday, so please bring your numbers.", "en", "en"},
        {"Spanish", "Vamos a revisar el presupuesto trimestral el martes que viene, así que traed vuestras cifras.", "es", "es"},
        {"French", "Nous allons examiner le budget trimestriel mardi prochain, merci d'apporter vos chiffres.", "fr", "fr"},
        {"German", "Wir besprechen das Quartalsbudget am nächsten Dienstag, bitte bringt eure Zahlen mit.", "de", "de"},
        {"Portuguese", "Vamos analisar o orçamento trimestral na próxima terça-feira, tragam os vossos números.", "pt", "pt"},
        {"Italian", "Esamineremo il bilancio trimestrale martedì prossimo, portate i vostri numeri per favore.", "it", "it"},
        {"Russian", "Мы обсудим квартальный бюджет в следующий вторник, пожалуйста, принесите свои цифры.", "ru", "ru"},
        {"Chinese", "我们下周二将审查季度预算，请大家带上各自的数据，会议大约持续一个小时。", "zh", "zh"},
        {"Japanese", "来週の火曜日に四半期予算を見直しますので、各自の数字を持ってきてください。", "ja", "ja"},
        {"a short greeting", "Hello there", "-", "-"},
        {"a short sentence", "Good morning everyone", "-", "en"},
        {"numbers only", "12345 67890 2024 15:30 3.14159", "-", "-"},
        {"English and Spanish mixed", "The budget is fine. El presupuesto está bien y lo revisamos mañana con calma.", "-", "es"},
        {"a spoken, halting sentence", "Okay so the the uh we should probably uh move on", "en", "en"},
    };
    for (const Case& c : cases) {
        // The case name is streamed into any failure message, so a failing row can be told apart
        // inside the loop.
        EXPECT_EQ(answer(dominantLanguage(c.text, 0.85)), c.at085) << c.name;
        EXPECT_EQ(answer(dominantLanguage(c.text, 0.4)), c.at04) << c.name;
    }
}

TEST(LanguageDetectionTest, CountsUserPerceivedCharactersAfterTrimming)
{
    // Seven graphemes of two code points each: short, though 14 UTF-16 units long.
    const QString sevenAccented = QString(QStringLiteral("e\u0301")).repeated(7);
    const struct {
        const char* name;
        QString text;
        bool answered;
    } cases[] = {
        {"empty", "", false},
        {"white space only", " \n\t  \n", false},
        {"seven characters", "abcdefg", false},
        {"seven characters in white space", "\n   abcdefg  \n\n", false},
        {"seven combined graphemes", sevenAccented, false},
        {"eight characters", "abcdefgh", true},
        {"eight characters in white space", "\n  hello yo \t", true},
    };
    // A threshold of 0.0 takes confidence out of the question, so only the length rule decides.
    // For example, "\n  hello yo \t" trims to "hello yo", which is eight characters and gets an
    // answer, while seven graphemes get none even though they are fourteen UTF-16 units long.
    for (const auto& c : cases)
        EXPECT_EQ(dominantLanguage(c.text, 0.0).has_value(), c.answered) << c.name;
}

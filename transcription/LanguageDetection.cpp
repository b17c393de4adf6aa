#include "transcription/LanguageDetection.h"
#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

#include <cstdio>  // CLD2's header uses FILE without including it

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <map>

// CLD2 scores the whole text as one, so a text that switches language reads as
// ~98% one language. The share of the top language is therefore measured per
// sentence (weighted by its bytes), and the result scaled down for short texts
// and for readings CLD2 itself calls unreliable.
namespace {
constexpr int minimumCharacters = 8;
// From this length on a text's reading is not discounted for being short.
constexpr double fullLengthCharacters = 32;
// A reading CLD2 does not trust stays below every threshold the program uses.
constexpr double unreliableWeight = 0.35;

struct Reading {
    CLD2::Language language = CLD2::UNKNOWN_LANGUAGE;
    bool reliable = false;
};

Reading read(const QByteArray& utf8)
{
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    int validBytes = 0;
    const CLD2::CLDHints noHints = {"", "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    Reading reading;
    reading.language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        utf8.constData(), static_cast<int>(utf8.size()), true, &noHints, CLD2::kCLDFlagBestEffort, languages,
        percents, scores, nullptr, &textBytes, &reading.reliable, &validBytes);
    return reading;
}

bool isKnown(CLD2::Language language)
{
    return language != CLD2::UNKNOWN_LANGUAGE && language != CLD2::TG_UNKNOWN_LANGUAGE;
}

// Share of the text's bytes, among sentences with a known language, written in `language`.
double sentenceShare(const QString& text, CLD2::Language language)
{
    std::map<CLD2::Language, qsizetype> bytes;
    qsizetype total = 0;
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, text);
    qsizetype start = 0;
    for (qsizetype end = sentences.toNextBoundary(); end != -1; end = sentences.toNextBoundary()) {
        const QByteArray sentence = text.mid(start, end - start).trimmed().toUtf8();
        start = end;
        const Reading reading = read(sentence);
        if (sentence.isEmpty() || !isKnown(reading.language))
            continue;
        bytes[reading.language] += sentence.size();
        total += sentence.size();
    }
    return total == 0 ? 1.0 : static_cast<double>(bytes[language]) / static_cast<double>(total);
}
}

std::optional<QString> dominantLanguage(const QString& text, double minimumConfidence)
{
    const QString trimmed = text.trimmed();
    const int characters = graphemeCount(trimmed);
    if (characters < minimumCharacters)
        return std::nullopt;

    const Reading whole = read(trimmed.toUtf8());
    if (!isKnown(whole.language))
        return std::nullopt;
    double confidence = sentenceShare(trimmed, whole.language) * std::min(1.0, characters / fullLengthCharacters);
    if (!whole.reliable)
        confidence *= unreliableWeight;
    if (!(confidence >= minimumConfidence))
        return std::nullopt;
    return QString::fromLatin1(CLD2::LanguageCode(whole.language));
}

/*
 * Wraps CLD2's summary detector. detectLanguage passes the text as UTF-8 plain text and keeps the
 * top language only when CLD2 calls the reading reliable, the language is a known one, and its
 * share reaches the threshold. dominantLanguage trims the text and drops short texts first.
 */
#include "platform/LanguageDetection.h"

#include <cld2/internal/lang_script.h>
#include <cld2/public/compact_lang_det.h>

std::optional<QString> detectLanguage(const QString& text, double minimumConfidence)
{
    const QByteArray utf8 = text.toUtf8();
    CLD2::Language languages[3];
    int percents[3] = {};
    int textBytes = 0;
    bool reliable = false;
    CLD2::DetectLanguageSummary(utf8.constData(), static_cast<int>(utf8.size()), true, languages, percents, &textBytes,
                                &reliable);
    const CLD2::Language best = languages[0];
    if (!reliable || best == CLD2::UNKNOWN_LANGUAGE || best == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    // CLD2 gives shares as whole percents, so a threshold of 0.6 needs a top share of 60 or more.
    if (percents[0] / 100.0 < minimumConfidence)
        return std::nullopt;
    return QString::fromLatin1(CLD2::LanguageCode(best));
}

std::optional<QString> dominantLanguage(const QString& text, double minimumConfidence)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= 7)
        return std::nullopt;
    return detectLanguage(trimmed, minimumConfidence);
}

/*
 * Asks ICU for a language code's display name and turns ICU's fallbacks into an empty string: a
 * failed call, a default-data warning, an empty result, or a name that only repeats the code,
 * ignoring case.
 */
#include "platform/LanguageNames.h"

#include <unicode/uloc.h>

QString languageName(const QString& languageCode, const QString& displayLocale)
{
    const QByteArray code = languageCode.toUtf8();
    const QByteArray locale = displayLocale.toUtf8();
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    // A name longer than the 128 UTF-16 units of the buffer makes the call fail, so it gives
    // empty.
    const int32_t length = uloc_getDisplayLanguage(code.constData(), locale.constData(), buffer, 128, &status);
    // ICU answers an unknown code with the code itself and a warning.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return {};
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    return name.compare(languageCode, Qt::CaseInsensitive) == 0 ? QString() : name;
}

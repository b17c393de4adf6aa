#pragma once

#include <QString>

// The name of a language (a bare ISO 639 code such as "es") written in the language of `displayLocale` (an ICU locale id such as
// "en_US"), from ICU's locale data. Empty when ICU knows no name for the code.
// Any thread.
QString languageName(const QString& languageCode, const QString& displayLocale);

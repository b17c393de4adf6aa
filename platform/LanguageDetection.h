#pragma once

#include <QString>

#include <optional>

// The most likely language of a text, through CLD2: its code ("en", "es",
// "zh-Hant", …) when CLD2 calls its reading reliable and gives that language at
// least `minimumConfidence` (0 to 1) of the text, else nothing. Any thread.
std::optional<QString> detectLanguage(const QString& text, double minimumConfidence);

// As above for a transcript: trimmed first, and nothing for 7 characters or fewer.
std::optional<QString> dominantLanguage(const QString& text, double minimumConfidence);

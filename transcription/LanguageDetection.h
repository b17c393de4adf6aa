#pragma once

#include <QString>

#include <optional>

// The language a text is written in ("en", "es", …), when the detector is at
// least `minimumConfidence` (0 to 1) sure; nothing for a text shorter than 8
// user-perceived characters after trimming. The confidence is the share of the
// text in the top language, scaled down for a reading CLD2 itself calls
// unreliable: ordinary sentences reach 0.85, a half-and-half mix reaches 0.4
// but not 0.85, and short or unreliable readings reach neither.
// Stateless; any thread.
std::optional<QString> dominantLanguage(const QString& text, double minimumConfidence);

#pragma once

#include "languagemodels/NotesProvider.h"

#include <optional>

// The one instruction text every notes engine sends its model: the shape of the
// notes (by the request's template), the output language (the request's language
// override, else the transcript's), depth, error handling, attribution, then the
// meeting's metadata, the user's instructions and notes, and the transcript.
// Any thread.
QString buildNotesPrompt(const NotesRequest& request);

// The English name of a language code ("es" and "es_MX" give "Spanish"); the
// upper-cased base code when no name is known; nothing for an absent or empty code.
std::optional<QString> languageDisplayName(const std::optional<QString>& code);

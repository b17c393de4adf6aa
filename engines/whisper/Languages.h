#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace whisper {

// One language of the Whisper vocabulary: its code, as the language tokens
// spell it, and its name in English, as Whisper services report it.
struct Language {
    std::string_view code;
    std::string_view name;
};

// The languages in the order of their tokens, which follow the start-of-transcript token.
extern const std::array<Language, 100> languages;

// The code of a language given by its code ("en") or by its English name,
// Whisper's other names for it included ("english", "Castilian"), in any case;
// nothing for anything else, which must not pass for a code. Any thread.
std::optional<std::string_view> languageCode(std::string_view codeOrName);

}

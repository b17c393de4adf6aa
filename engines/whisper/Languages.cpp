/*
 * Maps a language given by code, English name or another name to its Whisper code. Every known
 * code and name is checked first, then the aliases, comparing without regard to case. Only
 * constant tables are read, so calls from different threads share nothing that changes. The
 * returned view points into these static tables and stays valid for the whole program.
 */
#include "engines/whisper/Languages.h"

#include <algorithm>
#include <cctype>

namespace whisper {

// Each language's position here is its token's offset, so inserting or reordering an entry shifts
// every language after it. Every entry has a non-empty code and name, so an empty string never
// matches.
const std::array<Language, 100> languages = {{
    {"en", "english"}, {"zh", "chinese"}, {"de", "german"}, {"es", "spanish"}, {"ru", "russian"},
    {"ko", "korean"}, {"fr", "french"}, {"ja", "japanese"}, {"pt", "portuguese"}, {"tr", "turkish"},
    {"pl", "polish"}, {"ca", "catalan"}, {"nl", "dutch"}, {"ar", "arabic"}, {"sv", "swedish"},
    {"it", "italian"}, {"id", "indonesian"}, {"hi", "hindi"}, {"fi", "finnish"}, {"vi", "vietnamese"},
    {"he", "hebrew"}, {"uk", "ukrainian"}, {"el", "greek"}, {"ms", "malay"}, {"cs", "czech"},
    {"ro", "romanian"}, {"da", "danish"}, {"hu", "hungarian"}, {"ta", "tamil"}, {"no", "norwegian"},
    {"th", "thai"}, {"ur", "urdu"}, {"hr", "croatian"}, {"bg", "bulgarian"}, {"lt", "lithuanian"},
    {"la", "latin"}, {"mi", "maori"}, {"ml", "malayalam"}, {"cy", "welsh"}, {"sk", "slovak"},
    {"te", "telugu"}, {"fa", "persian"}, {"lv", "latvian"}, {"bn", "bengali"}, {"sr", "serbian"},
    {"az", "azerbaijani"}, {"sl", "slovenian"}, {"kn", "kannada"}, {"et", "estonian"}, {"mk", "macedonian"},
    {"br", "breton"}, {"eu", "basque"}, {"is", "icelandic"}, {"hy", "armenian"}, {"ne", "nepali"},
    {"mn", "mongolian"}, {"bs", "bosnian"}, {"kk", "kazakh"}, {"sq", "albanian"}, {"sw", "swahili"},
    {"gl", "galician"}, {"mr", "marathi"}, {"pa", "punjabi"}, {"si", "sinhala"}, {"km", "khmer"},
    {"sn", "shona"}, {"yo", "yoruba"}, {"so", "somali"}, {"af", "afrikaans"}, {"oc", "occitan"},
    {"ka", "georgian"}, {"be", "belarusian"}, {"tg", "tajik"}, {"sd", "sindhi"}, {"gu", "gujarati"},
    {"am", "amharic"}, {"yi", "yiddish"}, {"lo", "lao"}, {"uz", "uzbek"}, {"fo", "faroese"},
    {"ht", "haitian creole"}, {"ps", "pashto"}, {"tk", "turkmen"}, {"nn", "nynorsk"}, {"mt", "maltese"},
    {"sa", "sanskrit"}, {"lb", "luxembourgish"}, {"my", "myanmar"}, {"bo", "tibetan"}, {"tl", "tagalog"},
    {"mg", "malagasy"}, {"as", "assamese"}, {"tt", "tatar"}, {"haw", "hawaiian"}, {"ln", "lingala"},
    {"ha", "hausa"}, {"ba", "bashkir"}, {"jw", "javanese"}, {"su", "sundanese"}, {"yue", "cantonese"},
}};

namespace {

// Whisper's other names for some languages.
constexpr Language aliases[] = {
    {"my", "burmese"},  {"ca", "valencian"},  {"nl", "flemish"},    {"ht", "haitian"},
    {"lb", "letzeburgesch"}, {"ps", "pushto"}, {"pa", "panjabi"},   {"ro", "moldavian"},
    {"ro", "moldovan"}, {"si", "sinhalese"},  {"es", "castilian"},  {"zh", "mandarin"},
};

// Each byte goes through unsigned char because passing a negative char, such as a UTF-8 byte, to
// tolower is undefined; case is folded only for letters that fit in one byte.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Each entry's code and name are tried together, so a match is found at the earliest entry that
// has it. Aliases are tried only after all 100 entries fail, so "Flemish" reaches "nl" through the
// alias table.
std::optional<std::string_view> languageCode(std::string_view codeOrName)
{
    for (const Language& language : languages) {
        if (sameIgnoringCase(codeOrName, language.code) || sameIgnoringCase(codeOrName, language.name))
            return language.code;
    }
    for (const Language& alias : aliases) {
        if (sameIgnoringCase(codeOrName, alias.name))
            return alias.code;
    }
    return std::nullopt;
}

}

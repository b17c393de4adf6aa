#pragma once

#include <string>
#include <string_view>

// What the engines' command-line tools and their tests write as JSON.
namespace engines {

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8 (a
// reply cut inside a character) become U+FFFD, so the output always parses.
std::string jsonString(std::string_view text);

} // namespace engines

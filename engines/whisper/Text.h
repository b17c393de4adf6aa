#pragma once

#include <string>
#include <string_view>

namespace whisper {

// Without the Unicode white space at either end.
std::string_view trimmed(std::string_view text);

// UTF-8 bytes over their zlib size at the default level: high for repetitive text. 0 for "".
double compressionRatio(std::string_view text);

}

#pragma once

#include <string_view>

namespace zorvik {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence.
bool isValidUTF8(std::string_view bytes);

}  // namespace zorvik

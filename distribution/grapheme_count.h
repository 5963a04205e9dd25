#pragma once

#include <cstddef>
#include <string_view>

namespace zorvik {

// True when the UTF-8 text has at most `limit` user-perceived characters (extended grapheme
// clusters), so "e" + a combining accent or a family emoji counts as one.
bool hasAtMostGraphemes(std::string_view utf8, std::size_t limit);

}  // namespace zorvik

#pragma once

#include <cstddef>
#include <string_view>

namespace zorvik {

// True when the UTF-8 text has at most `limit` user-perceived characters (extended grapheme
// clusters), so "e" + a combining accent or a family emoji counts as one.
bool hasAtMostGraphemes(std::string_view utf8, std::size_t limit);

// True when nothing is left of the UTF-8 text once white space and line breaks (Unicode
// White_Space) are trimmed from both ends; an ill-formed sequence counts as content.
bool isBlankText(std::string_view utf8);

}  // namespace zorvik

#pragma once

#include <cstddef>
#include <string_view>

namespace zorvik {

// The length of the well-formed UTF-8 sequence that starts `bytes` (1 to 4), or 0 when the first
// bytes are no well-formed sequence: an overlong form, a surrogate, a value above U+10FFFF, a
// stray continuation byte or a cut-off sequence. Empty text has no sequence either.
std::size_t utf8SequenceLength(std::string_view bytes);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequence.
bool isValidUTF8(std::string_view bytes);

}  // namespace zorvik

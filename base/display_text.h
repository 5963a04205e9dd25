#pragma once

// Text that came from outside (a link's value, a package's id, name or manifest keys, a catalog
// title, a file name, or an error message quoting any of them) on its way to a log line, a
// desktop notification or a window. Raw, such text could start a forged log line, drive the
// terminal with escape sequences or turn the words around it backwards; shown through
// displayText it can only be read. Stored and compared values stay raw: only the echo is escaped.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

// The cap for one value: an identifier, a name, a key.
inline constexpr std::size_t kDisplayValueMaxCharacters = 200;
// The cap for a whole message or log line, and for a path, whose file name comes last.
inline constexpr std::size_t kDisplayLineMaxCharacters = 1000;

// `text` with every character that could act instead of being read shown as an escape:
//   - C0 controls and DEL: "\n", "\r", "\t", else "\x1b" (two lower-case hex digits);
//   - C1 controls (U+0080-U+009F), the bidirectional marks, embeddings, overrides and isolates
//     (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the line and paragraph
//     separators (U+2028, U+2029): "\u202e" (four lower-case hex digits);
//   - each byte that is not part of well-formed UTF-8: "\xff".
// Every other character is kept, the backslash included, so escaping escaped text changes
// nothing. At most `maxCharacters` characters are shown (an escape counts as the characters it
// shows); a longer text is cut before the character or escape that would pass the cap, and "…"
// follows.
std::string displayText(std::string_view text, std::size_t maxCharacters = kDisplayValueMaxCharacters);

}  // namespace zorvik

#include "base/display_text.h"

#include <cstdio>

#include "base/utf8.h"

namespace zorvik {
namespace {

char32_t decode(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    switch (sequence.size()) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// The characters that reorder the text around them (Unicode's bidirectional controls) or break
// its line where a reader expects none.
bool isLayoutControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

std::string hexEscape(const char* format, unsigned value) {
    char escaped[16];  // room for any unsigned value the formats are given
    std::snprintf(escaped, sizeof escaped, format, value);
    return escaped;
}

// What one character or stray byte shows as; empty when it shows as itself.
std::string escapeOf(std::string_view sequence) {
    const char32_t c = decode(sequence);
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    if (c == '\t') return "\\t";
    if (c < 0x20 || c == 0x7F) return hexEscape("\\x%02x", static_cast<unsigned>(c));
    if ((c >= 0x80 && c <= 0x9F) || isLayoutControl(c)) return hexEscape("\\u%04x", static_cast<unsigned>(c));
    return {};
}

}  // namespace

std::string displayText(std::string_view text, std::size_t maxCharacters) {
    std::string shown;
    std::size_t characters = 0;
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        const std::string_view character = text.substr(0, length == 0 ? 1 : length);
        const std::string escape =
            length == 0 ? hexEscape("\\x%02x", static_cast<unsigned char>(text[0])) : escapeOf(character);
        // An escape is ASCII, one character a byte.
        const std::size_t count = escape.empty() ? 1 : escape.size();
        if (characters + count > maxCharacters) {
            shown += "…";
            break;
        }
        shown += escape.empty() ? character : std::string_view(escape);
        characters += count;
        text.remove_prefix(character.size());
    }
    return shown;
}

}  // namespace zorvik

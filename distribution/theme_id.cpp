#include "distribution/theme_id.h"

namespace zorvik {

bool isValidThemeID(std::string_view id) {
    // Every accepted character is ASCII, so the byte count is the character count.
    if (id.empty() || id.size() > 100) return false;
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(id[0])) return false;
    for (char c : id.substr(1))
        if (!lowerOrDigit(c) && c != '_' && c != '-') return false;
    return true;
}

bool isSha256Text(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace zorvik

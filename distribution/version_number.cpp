#include "distribution/version_number.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zorvik {

namespace {

// An optional sign and one or more decimal digits, the whole piece, within 64 signed bits.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    std::string_view digits = piece;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a minus sign (so the most negative value still fits) but no plus sign.
    const std::string_view number = negative ? piece : digits;
    std::int64_t value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace

VersionNumber::VersionNumber(std::string_view text) {
    while (!text.empty()) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        if (!piece.empty()) parts_.push_back(wholeNumber(piece).value_or(0));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
}

std::weak_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
    const auto count = std::max(a.parts_.size(), b.parts_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t left = i < a.parts_.size() ? a.parts_[i] : 0;
        const std::int64_t right = i < b.parts_.size() ? b.parts_[i] : 0;
        if (left != right) return left < right ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return std::weak_ordering::equivalent;
}

}  // namespace zorvik

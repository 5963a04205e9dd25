/*
 * Formats a double with to_chars without a precision, which gives the shortest digits that read
 * back the same, in fixed or scientific form by magnitude.
 */
#include "base/number_text.h"

#include <charconv>
#include <cmath>

namespace zorvik {

std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain decimals from 1e-4 up to 2^54, exponent form outside.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude <= 18014398509481984.0);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // Fixed text of a whole number has no point, so 12 gives "12" and becomes "12.0"; scientific
    // text keeps its form.
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace zorvik

/*
 * Turns the doubles that module drawers read into counts, indexes, loop counts and seeds, testing
 * every range in floating point before converting.
 */
#include "core/reference/module_numbers.h"

#include <cmath>

namespace zorvik {

std::int64_t moduleCount(double value, std::int64_t version2Limit) {
    // With the particle limit of 512, the cap is 4096.
    const double cap = 8.0 * static_cast<double>(version2Limit);
    if (!(value >= 1)) return 0;  // negative, below one, or NaN
    if (value >= cap) return 8 * version2Limit;
    return static_cast<std::int64_t>(value);
}

std::optional<std::size_t> moduleIndex(double value, std::size_t size) {
    if (!(value > -1)) return std::nullopt;  // truncates to a negative index, or NaN
    if (!(value < static_cast<double>(size))) return std::nullopt;
    return static_cast<std::size_t>(value);  // (-1, 0) truncates to 0
}

double moduleLoops(double value) {
    const double loops = std::trunc(value);
    return loops >= 1 ? loops : 1;
}

std::int64_t moduleSeed(double value, std::int64_t defaultSeed) {
    // 0x1p63 is 2^63: −2^63 is the lowest int64 and converts exactly, while 2^63 itself is already
    // out of range.
    if (!(value >= -0x1p63) || !(value < 0x1p63)) return defaultSeed;
    return static_cast<std::int64_t>(value);
}

}  // namespace zorvik

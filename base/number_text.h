#pragma once

#include <string>

namespace zorvik {

// The shortest text that reads back as the same double, with ".0" after whole numbers
// (12 -> "12.0", 0.5 -> "0.5", 1e-5 -> "1e-05", 2.5e20 -> "2.5e+20"; exponent form
// below 1e-4 and above 2^54). Used wherever a number is part of
// a cache key or canonical JSON, so equal numbers always give equal text.
std::string numberText(double value);

}  // namespace zorvik

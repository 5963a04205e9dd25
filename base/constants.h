#pragma once

// The circle constants every drawing file uses, once for the whole engine, so that files
// compiled together in one unit do not each define their own.

#include <numbers>

namespace zorvik {

inline constexpr double pi = std::numbers::pi;
inline constexpr double tau = 2 * std::numbers::pi;

}  // namespace zorvik

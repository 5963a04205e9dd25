#pragma once

#include <cmath>

#include "base/constants.h"

namespace zorvik::motion {

using zorvik::tau;

// The fractional part in [0, 1), also for negative values (frac(-0.25) = 0.75).
inline double frac(double x) { return x - std::floor(x); }

// Limits to [0, 1]; NaN becomes 0 so that a degenerate ratio shows nothing instead of garbage.
inline double clamp01(double x) {
    if (!(x > 0)) return 0;
    return x < 1 ? x : 1;
}

inline double smoothstep(double x) { return x * x * (3 - 2 * x); }

}  // namespace zorvik::motion

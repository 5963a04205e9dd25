#include "core/fields/v2_field_common.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace zorvik {

float FieldUniforms::seedBits(std::uint32_t seed) { return std::bit_cast<float>(seed); }

float V2FieldCommon::phase(double t, double period) {
    double r = std::fmod(t, period);
    if (r < 0) r += period;
    return static_cast<float>(r / period * (2 * std::numbers::pi));
}

}  // namespace zorvik

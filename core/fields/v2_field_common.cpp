#include "core/fields/v2_field_common.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zorvik {

float FieldUniforms::seedBits(std::uint32_t seed) { return std::bit_cast<float>(seed); }

namespace {

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace

std::array<FieldVector, 8> V2FieldCommon::paletteLab(const FieldUniforms& u) {
    std::array<FieldVector, 8> lab{};
    const auto count = static_cast<std::size_t>(std::clamp(u.ground.w, 0.0f, 8.0f));
    for (std::size_t i = 0; i < count; ++i) {
        double r = decode(u.palette[i].x), g = decode(u.palette[i].y), b = decode(u.palette[i].z);
        if (u.options.y > 0.5f) {
            const double pr = r, pg = g, pb = b;
            r = 1.224745 * pr - 0.224904 * pg;
            g = -0.042058 * pr + 1.042081 * pg;
            b = -0.019642 * pr - 0.078655 * pg + 1.098537 * pb;
        }
        // OKLab with a sign-preserving cube root, as the prelude's fieldLab.
        const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
        const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
        const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
        lab[i] = FieldVector::of(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
    }
    return lab;
}

float V2FieldCommon::phase(double t, double period) {
    double r = std::fmod(t, period);
    if (r < 0) r += period;
    return static_cast<float>(r / period * (2 * std::numbers::pi));
}

}  // namespace zorvik

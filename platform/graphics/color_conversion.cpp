/*
 * Converts single colours between sRGB and Display P3 on the CPU. between fills in a matrix only
 * when both spaces are one of these two and they differ. apply decodes each channel to linear
 * light, multiplies by the matrix, and re-encodes.
 */
#include "platform/graphics/color_conversion.h"

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

bool sharesSRGBCurve(const ColorSpace& space) {
    return space.name == ColorSpace::Name::sRGB || space.name == ColorSpace::Name::displayP3;
}

}  // namespace

// Piecewise curve. For example, 0.5 decodes to ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
double decodeSRGBTransfer(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encodeSRGBTransfer(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

ColorConversion ColorConversion::between(const ColorSpace& from, const ColorSpace& to) {
    ColorConversion conversion;
    // Both names here are ones linearConversionMatrix builds profiles for, so it yields a matrix.
    if (from.name == to.name || !sharesSRGBCurve(from) || !sharesSRGBCurve(to)) return conversion;
    conversion.matrix = *linearConversionMatrix(from, to);
    conversion.identity = false;
    return conversion;
}

Color ColorConversion::apply(const Color& c) const {
    if (identity) return c;
    // Channels are clamped to 0..1 before decoding, and the matrix results again before encoding.
    // Alpha passes through untouched.
    const double linear[3] = {decodeSRGBTransfer(std::clamp(c.red, 0.0, 1.0)),
                              decodeSRGBTransfer(std::clamp(c.green, 0.0, 1.0)),
                              decodeSRGBTransfer(std::clamp(c.blue, 0.0, 1.0))};
    double out[3];
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = encodeSRGBTransfer(std::clamp(
            matrix[i][0] * linear[0] + matrix[i][1] * linear[1] + matrix[i][2] * linear[2], 0.0, 1.0));
    return {out[0], out[1], out[2], c.alpha};
}

}  // namespace zorvik

#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/color_spaces.h"
#include "platform/graphics/image.h"

namespace zorvik {

// Colour conversion between the two spaces layers draw in, sRGB and Display P3: both share the
// sRGB transfer curve and D65 white, so a conversion is decode, a 3x3 matrix on linear light,
// and encode. The matrix comes from lcms2 (linearConversionMatrix), the same numbers whether a
// colour is converted here on the CPU or per pixel in the compositor's shaders. Colours outside
// the destination gamut are clamped.
struct ColorConversion {
    ColorMatrix matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    bool identity = true;

    // Display P3 and sRGB convert; every other pair (including equal spaces) is the identity.
    static ColorConversion between(const ColorSpace& from, const ColorSpace& to);
    Color apply(const Color& straight) const;
};

double decodeSRGBTransfer(double encoded);
double encodeSRGBTransfer(double linear);

}  // namespace zorvik

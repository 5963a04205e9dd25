#pragma once

#include "platform/graphics/image.h"
#include "platform/layers/layer_color.h"

namespace zorvik {

// Colour conversion between the two spaces layers draw in, sRGB and Display P3: both share the
// sRGB transfer curve and D65 white, so a conversion is decode, a 3x3 matrix on linear light,
// and encode. Colours outside the destination gamut are clamped.
struct ColorConversion {
    double matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool identity = true;

    // Display P3 and sRGB convert; every other pair (including equal spaces) is the identity.
    static ColorConversion between(const ColorSpace& from, const ColorSpace& to);
    LayerColor apply(const LayerColor& straight) const;
};

double decodeSRGBTransfer(double encoded);
double encodeSRGBTransfer(double linear);

}  // namespace zorvik

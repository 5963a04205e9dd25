#pragma once

// Colour spaces through lcms2: the sRGB and Display P3 ICC profiles (for embedding in files),
// the names by which images' colour spaces are compared, and conversion of colours and pixels
// between spaces (relative colorimetric, as the compositor does when it shows an image).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"

namespace zorvik {

// The ICC profile of sRGB or Display P3 (P3 primaries, D65 white, the sRGB transfer curve).
// Throws GraphicsError for other spaces unless they carry their own profile bytes.
std::vector<std::uint8_t> iccProfileData(const ColorSpace& space);

// The space an ICC profile describes: sRGB or Display P3 when its primaries, white point and
// curves match those (whatever its description says), else `other` holding the bytes. A
// profile lcms2 cannot read gives `other` too.
ColorSpace colorSpaceFromICCProfile(const std::vector<std::uint8_t>& profile);

// The name by which two colour spaces are compared: "sRGB", "Display P3", "Linear sRGB",
// "Generic Gray"; an ICC-only space is named by what it describes, else by its description;
// none when nothing names it.
std::optional<std::string> colorSpaceName(const ColorSpace& space);

// Converts one colour (alpha passes through); out-of-gamut results are clamped to 0…1 unless
// `clamp` is false.
Color convertColor(const Color& color, const ColorSpace& from, const ColorSpace& to, bool clamp = true);

// Linear-light RGB of `from` to linear-light RGB of `to` as lcms2 converts it (relative
// colorimetric, so both whites meet): row-major, out = M · in. The matrix every fixed-function
// conversion uses, on the CPU and in shaders. None for a space without known primaries (grey,
// ICC-only spaces).
using ColorMatrix = std::array<std::array<double, 3>, 3>;
std::optional<ColorMatrix> linearConversionMatrix(const ColorSpace& from, const ColorSpace& to);

// The image's pixels in another space, 8 bits per channel, premultiplied alpha kept as it is,
// same layout as the image (BGRA or RGBA; other layouts become BGRA premultiplied-first).
ImageRef convertImage(const Image& image, const ColorSpace& to);

}  // namespace zorvik

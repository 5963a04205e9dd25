#pragma once

#include <cstdint>

#include "platform/layers/layer_color.h"

namespace zorvik {

// A manifest colour number as the integer whose bits hold the channels: truncated toward zero;
// a value that is not finite or lies outside the 64-bit range reads as 0.
std::int64_t packedColorBits(double packed);

// A packed 0xRRGGBB number (a manifest colour) as an sRGB colour with the given alpha. The
// number is truncated to an integer and only its low 24 bits count; a value that is not a finite
// number inside the 64-bit range reads as black.
LayerColor sRGBColor(double packed, double alpha);

}  // namespace zorvik

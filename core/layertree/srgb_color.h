#pragma once

#include "platform/layers/layer_color.h"

namespace zorvik {

// A packed 0xRRGGBB number (a manifest colour) as an sRGB colour with the given alpha. The
// number is truncated to an integer and only its low 24 bits count; a value that is not a finite
// number inside the 64-bit range reads as black.
LayerColor sRGBColor(double packed, double alpha);

}  // namespace zorvik

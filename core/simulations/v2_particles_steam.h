#pragma once

#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace zorvik::V2Particles {

// The colour stops of the steam puff: a warm white fading out from the centre; a bold puff is
// denser and keeps its body further out.
std::vector<GradientStop> steamStops(bool bold);

// The 256 × 256 steam puff sprite (RGBA, premultiplied, sRGB): a radial gradient from the
// centre to radius 128. Nothing when the bitmap cannot be made.
ImageRef steamImage(bool bold);

}  // namespace zorvik::V2Particles

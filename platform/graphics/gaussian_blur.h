#pragma once

// A Gaussian blur of an image, for the blurred posters shown behind a loading scene.

#include "platform/graphics/image.h"

namespace zorvik {

// Blurs with standard deviation `radius` pixels over premultiplied colour; outside the image
// counts as transparent, so the result (the same size) fades at its edges and a picture well
// inside keeps the sum of its pixels. Radii of 2 and more use three box passes per axis whose
// widths give the Gaussian's variance (the usual fast approximation); smaller radii use the
// sampled kernel itself. A radius of 0 or less returns the pixels unchanged. The result is BGRA
// premultiplied-first in the image's colour space.
ImageRef gaussianBlur(const Image& image, double radius);

}  // namespace zorvik

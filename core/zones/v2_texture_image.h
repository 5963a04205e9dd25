#pragma once

// Texture readback into an image, shared by the headless renderers and a zone's offline frame.

#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class Texture;
}

// A BGRA8 texture's pixels (premultiplied, alpha first) as an image in the colour space, rows
// in texture order, or bottom first when flipped. MotionError exportFailed when the image
// cannot be made.
ImageRef textureImage(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped);

}  // namespace zorvik

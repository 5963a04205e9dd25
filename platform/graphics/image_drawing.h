#pragma once

#include <memory>

#include "base/geometry.h"
#include "platform/graphics/bitmap_context.h"

namespace zorvik {

// A new sRGB bitmap of width × height holding the image drawn with copy blend into `rect`
// (bottom-left origin) at the interpolation quality given. Pixels of another colour space are
// converted to sRGB first, as drawing into an sRGB bitmap must. Throws GraphicsError.
std::unique_ptr<BitmapContext> drawnBitmap(const Image& image, int width, int height, const Rect& rect,
                                           InterpolationQuality quality,
                                           BitmapLayout layout = BitmapLayout::bgraPremultipliedFirst);

}  // namespace zorvik

#pragma once

// The one description of what every compositor target holds, whichever painter drew it: BGRA8,
// premultiplied, alpha in the top byte of the little-endian pixel word (pixman's a8r8g8b8, GL's
// bgra8Unorm read back), top row first, rows packed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/image.h"

namespace zorvik {

// A target's pixels (width x 4 bytes a row) as an image tagged with the output space.
inline ImageRef targetImage(int width, int height, const ColorSpace& space, std::vector<std::uint8_t> bytes) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::bgra8;
    d.alphaInfo = AlphaInfo::premultipliedFirst;
    d.colorSpace = space;
    return Image::make(d, std::move(bytes));
}

}  // namespace zorvik

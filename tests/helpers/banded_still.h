#pragma once

// A still of straight colours, so that any scaling, offset or channel swap shows: red left half,
// blue right half, a green band of `greenRows` rows along the top (BGRA8, premultiplied, opaque).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/image.h"

namespace zorvik::test {

inline ImageRef bandedStill(int width, int height, int greenRows) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            const bool green = y < greenRows, red = !green && x < width / 2;
            p[0] = !green && !red ? 255 : 0;  // B
            p[1] = green ? 255 : 0;           // G
            p[2] = red ? 255 : 0;             // R
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

}  // namespace zorvik::test

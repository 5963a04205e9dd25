#pragma once

// A checkerboard master (6-pixel squares, a blue ramp down the rows): any displacement of it
// shows in nearly every pixel.

#include <cstdint>
#include <vector>

#include "base/files.h"
#include "platform/graphics/png_encode.h"

namespace zorvik::test {

inline Bytes checkerPNG(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool light = ((x / 6) + (y / 6)) % 2 == 0;
            p[0] = light ? 230 : 30;
            p[1] = light ? 200 : 60;
            p[2] = static_cast<std::uint8_t>(y);
            p[3] = 255;
        }
    return encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4);
}

}  // namespace zorvik::test

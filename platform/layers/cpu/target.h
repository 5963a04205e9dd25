#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/geometry.h"
#include "platform/graphics/image.h"
#include "platform/layers/target_image.h"

namespace zorvik {

// Pixels the CPU compositor draws into and does not own: BGRA8 premultiplied (pixman's
// a8r8g8b8 on little-endian), top row first, `stride` bytes per row (a multiple of 4). A desktop
// window's shared-memory image, or a CpuPixelBuffer.
struct CpuTarget {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Copies a rectangle (within both) from one target to another at the same place.
inline void copyRect(const CpuTarget& from, const CpuTarget& to, const PixelRect& rect) {
    for (int y = rect.y0; y < rect.y1; ++y)
        std::memcpy(to.pixels + static_cast<std::ptrdiff_t>(y) * to.stride + rect.x0 * 4,
                    from.pixels + static_cast<std::ptrdiff_t>(y) * from.stride + rect.x0 * 4,
                    static_cast<std::size_t>(rect.width()) * 4);
}

// A target that owns its pixels, for headless renders and tests; starts transparent.
class CpuPixelBuffer {
public:
    CpuPixelBuffer(int width, int height)
        : width_(width), height_(height), bytes_(static_cast<std::size_t>(width) * height * 4, 0) {}

    CpuTarget target() { return {bytes_.data(), width_, height_, width_ * 4}; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    // A copy of the pixels as an image tagged with the colour space.
    ImageRef image(const ColorSpace& space) const { return targetImage(width_, height_, space, bytes_); }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zorvik

/*
 * Reads a texture's pixels back, optionally reverses their row order, and wraps them as a
 * premultiplied, alpha-first BGRA8 image in the given colour space.
 */
#include "core/zones/v2_texture_image.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "base/motion_error.h"
#include "platform/gpu/texture.h"

namespace zorvik {

ImageRef textureImage(const gpu::Texture& texture, const ColorSpace& colorSpace, bool flipped) {
    const int w = texture.width(), h = texture.height();
    // The bytes are read as tightly packed rows of four bytes a pixel, so the same stride serves
    // both the flipping and bytesPerRow.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> bytes = texture.readBytes();
    // Swaps row y with row h-1-y for the top half only; for h = 5, rows 0↔4 and 1↔3 swap and row 2
    // stays.
    if (flipped)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                             bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes),
                             bytes.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * rowBytes));
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = rowBytes;
    d.format = PixelFormat::bgra8;
    d.alphaInfo = AlphaInfo::premultipliedFirst;
    d.colorSpace = colorSpace;
    try {
        return Image::make(d, std::move(bytes));
    } catch (const std::exception&) {
        // Any standard exception from making the image becomes exportFailed, dropping the original
        // message.
        throw MotionError::exportFailed();
    }
}

}  // namespace zorvik

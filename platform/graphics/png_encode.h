#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "platform/graphics/image.h"

namespace zorvik {

// PNG's own layouts, for writers that need more than an Image gives (grey, palettes, depths).
enum class PNGColorType { gray, grayAlpha, rgb, rgba, palette };

struct PNGPixels {
    int width = 0;
    int height = 0;
    PNGColorType colorType = PNGColorType::rgba;
    const std::uint8_t* data = nullptr;  // rows from the top; straight (not premultiplied) alpha
    std::size_t bytesPerRow = 0;
    int bitDepth = 8;         // 8 or 16 (16-bit samples big-endian); 1, 2 or 4 for grey and palette
    bool interlaced = false;  // Adam7
    std::vector<std::array<std::uint8_t, 3>> palette;  // palette layout only: R, G, B per entry
    std::vector<std::uint8_t> paletteAlpha;            // optional tRNS: alpha of the first entries
    int compressionLevel = 6;                          // zlib 0 (none) ... 9 (smallest)
};

// Throws Error when the description is inconsistent or libpng refuses it.
Bytes encodePNG(const PNGPixels& pixels);

// An image with alpha becomes 8-bit RGBA with straight alpha (premultiplied pixels are divided
// back), an opaque one 8-bit RGB, a grey image 8-bit grey.
Bytes encodePNG(const Image& image);

// Straight-alpha RGBA rows, 4 bytes per pixel.
Bytes encodePNGFromRGBA(int width, int height, const std::uint8_t* rgba, std::size_t bytesPerRow);

// Encodes and writes the file atomically.
void writePNG(const std::filesystem::path& path, const Image& image);

}  // namespace zorvik

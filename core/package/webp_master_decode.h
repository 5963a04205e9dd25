#pragma once

#include <cstdint>
#include <span>

namespace zorvik {

// Decodes a WebP of width × height into RGBX rows of 4 × width bytes at `pixels`, which lie in a
// shared mapping of a file. Compressed data is fed in slices, and every page whose rows are
// finished is handed back to the file at once, so the process never holds more than libwebp's
// own frame plus a few rows of output. With forceOpaque the fourth byte of every pixel is 255.
// False when the data does not decode.
bool decodeWebPIntoFileMapping(std::span<const std::uint8_t> data, std::uint8_t* pixels, int width, int height,
                               bool forceOpaque);

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/files.h"
#include "platform/graphics/image.h"

namespace zorvik {

// The temporary master is a baseline little-endian TIFF: one directory of 12 entries, 8-bit
// interleaved R, G, B and one unused byte per pixel (so the mapped pixels are the engine's RGBX
// image layout), strips of 8 rows, no compression, the ICC profile after the strip tables, and
// the pixels from the first 16 KiB boundary at or after the profile's end, so that they lie on
// whole pages of a mapping.
//
//   0    "II", 42, 8                  header; the directory follows at offset 8
//   8    12, then 12 entries of 12 bytes: tag, type, count, value or offset
//   154  0                            no further directory
//   158  8, 8, 8, 8                   bits per sample
//   166  strip offsets (4 bytes each), then strip byte counts; inline when there is one strip
//   166 + 8S  the ICC profile;  then zeros up to P;  P  the pixels, rows from the top
struct MasterTIFFLayout {
    std::uint64_t strips = 0;       // S = ceil(height / 8)
    std::uint64_t pixelOffset = 0;  // P
    std::uint64_t pixelBytes = 0;   // 4 × width × height

    static MasterTIFFLayout of(std::uint32_t width, std::uint32_t height, std::size_t iccBytes);
};

inline constexpr std::uint64_t kMasterPixelAlignment = 16384;
inline constexpr std::uint64_t kMasterBytesPerPixel = 4;
inline constexpr std::uint64_t kMasterFixedHeaderBytes = 166;  // up to the strip tables

// The P bytes before the pixels.
Bytes masterTIFFHeader(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> iccProfile);

// What the TIFF reader finds in a mapped master file.
struct MasterTIFFReadBack {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> colorSpaceName;  // of the embedded profile; none without one
    std::uint64_t pixelOffset = 0;               // where its first strip starts
};

// Reads the file's directory with libtiff; nullopt unless it is an uncompressed 8-bit
// interleaved RGBX image whose strips follow one another without gaps.
std::optional<MasterTIFFReadBack> readMasterTIFF(std::span<const std::uint8_t> file);

}  // namespace zorvik

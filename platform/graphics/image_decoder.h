#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "platform/graphics/image.h"

namespace zorvik {

// Bytes that are not a PNG or WebP image, or an image that its decoder refuses.
class ImageDecodeError : public Error {
public:
    using Error::Error;
};

inline constexpr const char* kPNGTypeIdentifier = "public.png";
inline constexpr const char* kWebPTypeIdentifier = "org.webmproject.webp";

// What an image file says about itself, read from its headers without decoding pixels.
struct ImageSourceProperties {
    std::string typeIdentifier;  // kPNGTypeIdentifier or kWebPTypeIdentifier
    std::size_t imageCount = 1;  // frames of an animated PNG (acTL) or animated WebP
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<int> orientation;        // the EXIF orientation (tag 0x0112), when the file has one
    bool hasAlpha = false;                 // an alpha channel, grey+alpha, or palette/colour transparency
    std::vector<std::uint8_t> iccProfile;  // the embedded ICC profile, empty when there is none
};

// An image file held in memory, recognised by its magic bytes (PNG signature or RIFF/WEBP). The
// source only refers to the bytes: the caller keeps them alive and unchanged while it uses the
// source, so a digest of those bytes always describes what gets decoded.
class ImageSource {
public:
    // Reads the headers; throws ImageDecodeError for another format or a malformed header.
    static ImageSource open(std::span<const std::uint8_t> bytes);

    const ImageSourceProperties& properties() const { return properties_; }

    // Decodes image 0 into memory now: BGRA8 with premultiplied alpha (Cairo's ARGB32) and
    // AlphaInfo::premultipliedFirst when the file has alpha, BGRX (noneSkipFirst, X = 255) when it
    // is opaque. An animated file gives its first frame. Throws ImageDecodeError.
    ImageRef createImage() const;

    // Image 0 decoded straight to width x height, for a picture shown smaller than it is stored:
    // a still WebP is scaled by its decoder while it decodes, so the full size never exists in
    // memory; a PNG or an animated WebP decodes whole and is returned at its own size. Throws
    // ImageDecodeError, also for a size below 1 or above the file's own.
    ImageRef createImage(int width, int height) const;

    // Image 0's alpha channel alone, one byte per pixel (PixelFormat::gray8, AlphaInfo::alphaOnly),
    // for a picture that is only ever read as a mask: the same alpha bytes createImage() gives,
    // at a quarter of its memory. A PNG is decoded row by row, so its colour is never held
    // whole; an interlaced PNG or a WebP decodes whole first. Throws ImageDecodeError, also for
    // a file without alpha.
    ImageRef createAlphaImage() const;

private:
    enum class Format { png, webp };
    ImageSource(Format format, std::span<const std::uint8_t> bytes, ImageSourceProperties properties)
        : format_(format), bytes_(bytes), properties_(std::move(properties)) {}
    Format format_;
    std::span<const std::uint8_t> bytes_;
    ImageSourceProperties properties_;
};

// Largest image the decoder accepts: bounds what a small hostile file can make it allocate.
inline constexpr int kMaxDecodedSide = 32768;
inline constexpr std::uint64_t kMaxDecodedPixels = 1ull << 28;

// Reads the orientation (tag 0x0112) from EXIF data in TIFF layout ("II*\0" or "MM\0*"), with or
// without the "Exif\0\0" prefix some writers put before it. Nothing when it is absent or malformed.
std::optional<int> exifOrientation(std::span<const std::uint8_t> exif);

}  // namespace zorvik

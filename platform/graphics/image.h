#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zorvik {

// How the stored pixels are laid out in memory, byte by byte.
enum class PixelFormat {
    bgra8,    // Cairo's ARGB32 on little-endian: B, G, R, A (the engine's native 8-bit layout)
    rgba8,    // R, G, B, A
    gray8,    // one byte per pixel
    rgba16f,  // four half floats
};

// Where alpha sits and whether colour is premultiplied by it, in the stored pixels.
enum class AlphaInfo {
    none,                // no alpha channel
    noneSkipLast,        // a fourth byte that is ignored (e.g. RGBX)
    noneSkipFirst,       // an ignored byte before colour (e.g. Cairo's RGB24 = B, G, R, X in memory)
    premultipliedLast,   // colour premultiplied, alpha last in the pixel word
    premultipliedFirst,  // colour premultiplied, alpha first in the pixel word (Cairo's ARGB32)
    last,                // straight alpha, last
    first,               // straight alpha, first
    alphaOnly,           // an alpha mask
};

bool alphaInfoHasAlpha(AlphaInfo info);
std::size_t bytesPerPixel(PixelFormat format);

// The colour space the stored values are expressed in. ICC bytes are kept for "other" spaces.
struct ColorSpace {
    enum class Name { sRGB, displayP3, linearSRGB, gray, other };
    Name name = Name::sRGB;
    std::vector<std::uint8_t> iccProfile;

    static ColorSpace sRGB() { return {}; }
    static ColorSpace displayP3() { return {Name::displayP3, {}}; }
    bool operator==(const ColorSpace&) const = default;
};

// Immutable decoded pixels. Every image gets a process-unique id at creation, so caches key on
// the id and never on an address that may be reused. The storage may be heap memory or a file
// mapping; the image keeps it alive.
class Image {
public:
    struct Description {
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
        PixelFormat format = PixelFormat::bgra8;
        AlphaInfo alphaInfo = AlphaInfo::premultipliedFirst;
        ColorSpace colorSpace;
        // The pixels lie in a shared mapping of a file that holds them: a reader may let go of
        // the pages it has read, and they come back from the file when read again.
        bool fileBacked = false;
    };

    // storage must hold at least bytesPerRow * height bytes starting at data, and a row must hold
    // width pixels; anything else throws std::invalid_argument.
    static std::shared_ptr<const Image> make(Description description, std::shared_ptr<const void> storage,
                                             const std::uint8_t* data);
    // Copies the bytes into heap storage owned by the image.
    static std::shared_ptr<const Image> make(Description description, std::vector<std::uint8_t> bytes);

    std::uint64_t id() const { return id_; }
    int width() const { return d_.width; }
    int height() const { return d_.height; }
    std::size_t bytesPerRow() const { return d_.bytesPerRow; }
    PixelFormat pixelFormat() const { return d_.format; }
    AlphaInfo alphaInfo() const { return d_.alphaInfo; }
    const ColorSpace& colorSpace() const { return d_.colorSpace; }
    bool hasAlpha() const { return alphaInfoHasAlpha(d_.alphaInfo); }
    const std::uint8_t* data() const { return data_; }
    const std::uint8_t* row(int y) const { return data_ + static_cast<std::size_t>(y) * d_.bytesPerRow; }
    std::size_t byteCount() const { return d_.bytesPerRow * static_cast<std::size_t>(d_.height); }
    bool fileBacked() const { return d_.fileBacked; }

    // For a file-backed image, hands the whole pages of rows [first, end) back to the system: a
    // reader that has converted them need not hold them while it reads on (the rows stay
    // readable). Nothing for any other image.
    void releaseRows(int first, int end) const;

    static std::uint64_t nextId();

private:
    Image(Description d, std::shared_ptr<const void> storage, const std::uint8_t* data);
    Description d_;
    std::shared_ptr<const void> storage_;
    const std::uint8_t* data_;
    std::uint64_t id_;
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace zorvik

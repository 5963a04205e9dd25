/*
 * Moves pixels between Image and Cairo's ARGB32 layout. premultipliedBGRARow turns one row of any
 * supported format and alpha arrangement into premultiplied B, G, R, A. premultipliedBGRA uses it
 * to fill a packed buffer, and cairoSurfaceForImage uses it to fill a surface directly.
 * cairoSurfaceForImage wraps the image's own memory when the layout already matches a Cairo
 * format, byte-swaps premultiplied RGBA, and converts everything else. imageFromARGB32 and
 * cropImage go the other way: each copies pixels into a new Image whose bytesPerRow is width times
 * the pixel size.
 */
#include "platform/graphics/cairo_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

// Rounds instead of truncating. For example, value 200 at alpha 128 gives (25600 + 127) / 255 =
// 100, and alpha 255 returns the value unchanged.
std::uint8_t premultiply(std::uint8_t value, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((value * alpha + 127) / 255);
}

// Decodes an IEEE half-precision value: 1 sign bit, 5 exponent bits and 10 mantissa bits.
// Subnormals (exponent 0) are mantissa × 2^-24. Normal values restore the hidden bit, so 0x3C00
// (exponent 15, mantissa 0) gives 1024 × 2^-10 = 1.0.
float halfToFloat(std::uint16_t h) {
    const unsigned sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? 0.0f : 1.0f;  // NaN reads as 0, infinity as full
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// Clamps to 0..1, then rounds to nearest. So 0.5 becomes lround(127.5) = 128, and values below 0
// or above 1 saturate.
std::uint8_t unitToByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Row y of the image as premultiplied BGRA, width × 4 bytes into `o`.
void premultipliedBGRARow(const Image& image, int y, std::uint8_t* o) {
    const int w = image.width();
    const AlphaInfo alpha = image.alphaInfo();
    const std::uint8_t* in = image.row(y);
    // `in` is the row start, and each format steps through it by its own pixel size: 1 byte for
    // gray8, 4 for bgra8 and rgba8, 8 for rgba16f.
    for (int x = 0; x < w; ++x, o += 4) {
        // Colour starts black and alpha opaque. So a gray8 alpha mask ends up as black under its
        // alpha, and any other gray8 row is opaque gray until the alpha switch below.
        std::uint8_t r = 0, g = 0, b = 0, a = 255;
        switch (image.pixelFormat()) {
            case PixelFormat::gray8:
                if (alpha == AlphaInfo::alphaOnly) {
                    a = in[x];
                } else {
                    r = g = b = in[x];
                }
                break;
            case PixelFormat::bgra8:
            case PixelFormat::rgba8: {
                const std::uint8_t* p = in + 4 * static_cast<std::size_t>(x);
                // Both byte orders share the four-byte pixel; only the positions of red and blue
                // differ.
                const bool bgraOrder = image.pixelFormat() == PixelFormat::bgra8;
                // In memory: bgra8 is B, G, R, A (or B, G, R, X); rgba8 is R, G, B, A.
                r = bgraOrder ? p[2] : p[0];
                g = p[1];
                b = bgraOrder ? p[0] : p[2];
                a = p[3];
                break;
            }
            case PixelFormat::rgba16f: {
                std::uint16_t halves[4];
                // Each pixel holds four halves in R, G, B, A order. memcpy reads them without
                // depending on the row being aligned for uint16_t.
                std::memcpy(halves, in + 8 * static_cast<std::size_t>(x), 8);
                r = unitToByte(halfToFloat(halves[0]));
                g = unitToByte(halfToFloat(halves[1]));
                b = unitToByte(halfToFloat(halves[2]));
                a = unitToByte(halfToFloat(halves[3]));
                break;
            }
        }
        // Alpha is applied after decoding, whatever the format. Layouts without alpha force 255,
        // so a skipped byte is ignored. Straight alpha is premultiplied here. Every other
        // arrangement keeps its values, with each colour capped at alpha.
        switch (alpha) {
            case AlphaInfo::none:
            case AlphaInfo::noneSkipFirst:
            case AlphaInfo::noneSkipLast: a = 255; break;
            case AlphaInfo::last:
            case AlphaInfo::first:
                r = premultiply(r, a);
                g = premultiply(g, a);
                b = premultiply(b, a);
                break;
            default:
                // Premultiplied input: keep colour within its alpha, as Cairo requires.
                r = std::min(r, a);
                g = std::min(g, a);
                b = std::min(b, a);
                break;
        }
        // Stored in ARGB32's memory order, blue first.
        o[0] = b;
        o[1] = g;
        o[2] = r;
        o[3] = a;
    }
}

// Rows converted before a file-backed image's converted rows are let go.
constexpr int kReleaseRows = 64;

}  // namespace

// Rows are packed with no padding: a 3×2 image gives a stride of 12 and a 24-byte buffer.
// bytesPerRow may be null when only the bytes are wanted.
std::vector<std::uint8_t> premultipliedBGRA(const Image& image, std::size_t* bytesPerRow) {
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 4;
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) premultipliedBGRARow(image, y, out.data() + stride * static_cast<std::size_t>(y));
    if (bytesPerRow) *bytesPerRow = stride;
    return out;
}

CairoSurfacePtr cairoSurfaceForImage(const Image& image) {
    // Wrapping needs the base address and every row length to fall on 4-byte boundaries. An
    // unaligned image in a wrappable layout goes to conversion instead.
    const bool aligned = image.bytesPerRow() % 4 == 0 && reinterpret_cast<std::uintptr_t>(image.data()) % 4 == 0;
    cairo_format_t direct = CAIRO_FORMAT_INVALID;
    // Only these three layouts match a Cairo format byte for byte; any other leaves direct at
    // CAIRO_FORMAT_INVALID.
    if (image.pixelFormat() == PixelFormat::bgra8 && image.alphaInfo() == AlphaInfo::premultipliedFirst)
        direct = CAIRO_FORMAT_ARGB32;
    else if (image.pixelFormat() == PixelFormat::bgra8 && image.alphaInfo() == AlphaInfo::noneSkipFirst)
        direct = CAIRO_FORMAT_RGB24;
    else if (image.pixelFormat() == PixelFormat::gray8 && image.alphaInfo() == AlphaInfo::alphaOnly)
        direct = CAIRO_FORMAT_A8;
    cairo_surface_t* surface = nullptr;
    if (direct != CAIRO_FORMAT_INVALID && aligned) {
        // The surface draws from the image's memory, not from a copy. Cairo's call takes non-const
        // data, hence the cast.
        surface = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.data()), direct, image.width(),
                                                      image.height(), static_cast<int>(image.bytesPerRow()));
    } else if (image.pixelFormat() == PixelFormat::rgba8 && image.alphaInfo() == AlphaInfo::premultipliedLast) {
        // Already premultiplied: only red and blue trade places, straight into the surface (the
        // frames and warps the compositor draws back are of this layout).
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            // Cairo requires a flush before writing to a surface's data directly and
            // cairo_surface_mark_dirty after.
            cairo_surface_flush(surface);
            // Cairo may pad its rows, so output rows are addressed with the surface's own stride
            // rather than width × 4.
            const std::size_t target = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
            std::uint8_t* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < image.height(); ++y) {
                const std::uint8_t* in = image.row(y);
                std::uint8_t* out = data + target * static_cast<std::size_t>(y);
                for (int x = 0; x < image.width(); ++x, in += 4, out += 4) {
                    // Bytes 0 and 2 swap; green and alpha stay put. The input is already
                    // premultiplied, so no arithmetic is needed.
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
            }
            cairo_surface_mark_dirty(surface);
        }
    } else {
        // Converted row by row straight into the surface: a 3840x2160 master drawn into a
        // display's still never holds a second converted copy beside the surface.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            const int target = cairo_image_surface_get_stride(surface);
            std::uint8_t* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < image.height(); ++y) {
                // Each row is converted into its place in the surface. Every kReleaseRows rows,
                // and again after the last row, releaseRows is called with a range ending just
                // past the row converted.
                premultipliedBGRARow(image, y, data + static_cast<std::size_t>(target) * static_cast<std::size_t>(y));
                // A file-backed image (a mapped master) is not held twice: the rows converted go
                // back to their file as the surface fills.
                if ((y + 1) % kReleaseRows == 0 || y + 1 == image.height())
                    image.releaseRows(y + 1 - kReleaseRows, y + 1);
            }
            cairo_surface_mark_dirty(surface);
        }
    }
    // Cairo reports a failed creation through the surface's status rather than a null pointer, so
    // this one check covers all three branches. The surface is destroyed before the throw.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw GraphicsError("an image of " + std::to_string(image.width()) + "×" + std::to_string(image.height()) +
                            " pixels cannot be drawn");
    }
    // Ownership passes to the returned pointer, whose deleter destroys the surface.
    return CairoSurfacePtr(surface);
}

ImageRef imageFromARGB32(const std::uint8_t* data, int width, int height, std::size_t stride, bool rgbaLast,
                         const ColorSpace& colorSpace) {
    // Input rows may be padded to `stride`, while output rows are packed at width × 4.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = data + stride * static_cast<std::size_t>(y);
        std::uint8_t* out = bytes.data() + rowBytes * static_cast<std::size_t>(y);
        // Without rgbaLast, rows are copied byte for byte as premultiplied-first BGRA. With it,
        // bytes 0 and 2 are swapped into RGBA order.
        if (!rgbaLast) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    Image::Description description;
    description.width = width;
    description.height = height;
    description.bytesPerRow = rowBytes;
    description.format = rgbaLast ? PixelFormat::rgba8 : PixelFormat::bgra8;
    // Alpha stays premultiplied either way; only the channel order follows rgbaLast.
    description.alphaInfo = rgbaLast ? AlphaInfo::premultipliedLast : AlphaInfo::premultipliedFirst;
    description.colorSpace = colorSpace;
    return Image::make(description, std::move(bytes));
}

ImageRef cropImage(const ImageRef& image, int x, int y, int width, int height) {
    if (!image) return nullptr;
    // Clipping example: x = -10 with width 30 on a 100-wide image gives x0 = 0 and x1 = 20, so 20
    // columns are copied. The sums are computed in long long so that x + width cannot overflow
    // int.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, image->width()));
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(y) + height, image->height()));
    // A null image, a rectangle fully outside the image, or a zero or negative size all yield
    // null.
    if (x1 <= x0 || y1 <= y0) return nullptr;
    // Bytes per pixel: 1 for gray8, 8 for rgba16f and 4 for the other formats.
    std::size_t pixelBytes = 4;
    if (image->pixelFormat() == PixelFormat::gray8) pixelBytes = 1;
    if (image->pixelFormat() == PixelFormat::rgba16f) pixelBytes = 8;
    // A copy rather than a view: a view's last row would end before bytesPerRow × height bytes
    // do, and readers rightly take that product as the image's extent.
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(x1 - x0);
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(y1 - y0));
    // Each source row is read from x0 pixels in. Format, alpha arrangement and colour space carry
    // over unchanged.
    for (int row = y0; row < y1; ++row)
        std::memcpy(bytes.data() + rowBytes * static_cast<std::size_t>(row - y0),
                    image->row(row) + pixelBytes * static_cast<std::size_t>(x0), rowBytes);
    Image::Description description;
    description.width = x1 - x0;
    description.height = y1 - y0;
    description.bytesPerRow = rowBytes;
    description.format = image->pixelFormat();
    description.alphaInfo = image->alphaInfo();
    description.colorSpace = image->colorSpace();
    return Image::make(description, std::move(bytes));
}

}  // namespace zorvik

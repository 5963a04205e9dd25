#include "platform/graphics/png_encode.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"

namespace zorvik {

namespace {

int channelsOf(PNGColorType type) {
    switch (type) {
        case PNGColorType::gray:
            return 1;
        case PNGColorType::grayAlpha:
            return 2;
        case PNGColorType::rgb:
            return 3;
        case PNGColorType::rgba:
            return 4;
        case PNGColorType::palette:
            return 1;
    }
    return 0;
}

int libpngColorType(PNGColorType type) {
    switch (type) {
        case PNGColorType::gray:
            return PNG_COLOR_TYPE_GRAY;
        case PNGColorType::grayAlpha:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case PNGColorType::rgb:
            return PNG_COLOR_TYPE_RGB;
        case PNGColorType::rgba:
            return PNG_COLOR_TYPE_RGBA;
        case PNGColorType::palette:
            return PNG_COLOR_TYPE_PALETTE;
    }
    return PNG_COLOR_TYPE_RGBA;
}

// libpng reports errors by longjmp; writePNGStream's frame holds nothing with a destructor.
struct PNGWriter {
    Bytes out;
    char message[160] = "unknown error";

    static void onWrite(png_structp png, png_bytep data, png_size_t length) {
        auto* self = static_cast<PNGWriter*>(png_get_io_ptr(png));
        try {
            self->out.insert(self->out.end(), data, data + length);
        } catch (...) {
            png_error(png, "out of memory");
        }
    }
    static void onFlush(png_structp) {}
    static void onError(png_structp png, png_const_charp text) {
        auto* self = static_cast<PNGWriter*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
};

bool writePNGStream(png_structp png, png_infop info, const PNGPixels& p, png_color* palette, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, p.compressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 libpngColorType(p.colorType), p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.colorType == PNGColorType::palette) {
        png_set_PLTE(png, info, palette, static_cast<int>(p.palette.size()));
        if (!p.paletteAlpha.empty())
            png_set_tRNS(png, info, const_cast<png_bytep>(p.paletteAlpha.data()),
                         static_cast<int>(p.paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Straight alpha from premultiplied: the colour divided by alpha, rounded, at most 255.
std::uint8_t unpremultiply(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    return static_cast<std::uint8_t>(std::min(255u, (colour * 255 + alpha / 2) / alpha));
}

float pngHalfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

std::uint8_t pngUnitToByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

Bytes encodePNG(const PNGPixels& p) {
    const int channels = channelsOf(p.colorType);
    const bool lowDepthAllowed = p.colorType == PNGColorType::gray || p.colorType == PNGColorType::palette;
    const bool depthOK = p.bitDepth == 8 || (p.bitDepth == 16 && p.colorType != PNGColorType::palette) ||
                         (lowDepthAllowed && (p.bitDepth == 1 || p.bitDepth == 2 || p.bitDepth == 4));
    const std::size_t rowBits = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(channels * p.bitDepth);
    if (p.width <= 0 || p.height <= 0 || !p.data || !depthOK || p.bytesPerRow < (rowBits + 7) / 8)
        throw Error("The PNG could not be written: the pixel description is inconsistent.");
    if (p.colorType == PNGColorType::palette &&
        (p.palette.empty() || p.palette.size() > 256 || p.paletteAlpha.size() > p.palette.size()))
        throw Error("The PNG could not be written: the palette must hold 1 to 256 colours.");
    std::vector<png_color> palette;
    for (const auto& c : p.palette) palette.push_back({c[0], c[1], c[2]});
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(p.data + static_cast<std::size_t>(y) * p.bytesPerRow);

    PNGWriter writer;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, PNGWriter::onError, PNGWriter::onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw Error("The PNG encoder could not be started.");
    }
    png_set_write_fn(png, &writer, PNGWriter::onWrite, PNGWriter::onFlush);
    const bool ok = writePNGStream(png, info, p, palette.data(), rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) throw Error(std::string("The PNG could not be written: ") + writer.message + ".");
    return std::move(writer.out);
}

Bytes encodePNGFromRGBA(int width, int height, const std::uint8_t* rgba, std::size_t bytesPerRow) {
    PNGPixels p;
    p.width = width;
    p.height = height;
    p.colorType = PNGColorType::rgba;
    p.data = rgba;
    p.bytesPerRow = bytesPerRow;
    return encodePNG(p);
}

Bytes encodePNG(const Image& image) {
    const int w = image.width(), h = image.height();
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const AlphaInfo alpha = image.alphaInfo();
    const bool hasAlpha = image.hasAlpha();
    const bool premultiplied = alpha == AlphaInfo::premultipliedFirst || alpha == AlphaInfo::premultipliedLast;
    PNGPixels p;
    p.width = w;
    p.height = h;
    Bytes converted;
    switch (image.pixelFormat()) {
        case PixelFormat::gray8:
            p.colorType = PNGColorType::gray;
            p.data = image.data();
            p.bytesPerRow = image.bytesPerRow();
            return encodePNG(p);
        case PixelFormat::bgra8:
        case PixelFormat::rgba8: {
            const bool bgr = image.pixelFormat() == PixelFormat::bgra8;
            const int channels = hasAlpha ? 4 : 3;
            converted.resize(count * static_cast<std::size_t>(channels));
            std::uint8_t* out = converted.data();
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* in = image.row(y);
                for (int x = 0; x < w; ++x, in += 4, out += channels) {
                    const std::uint8_t a = hasAlpha ? in[3] : 255;
                    const std::uint8_t r = bgr ? in[2] : in[0], g = in[1], b = bgr ? in[0] : in[2];
                    out[0] = premultiplied ? unpremultiply(r, a) : r;
                    out[1] = premultiplied ? unpremultiply(g, a) : g;
                    out[2] = premultiplied ? unpremultiply(b, a) : b;
                    if (hasAlpha) out[3] = a;
                }
            }
            p.colorType = hasAlpha ? PNGColorType::rgba : PNGColorType::rgb;
            p.bytesPerRow = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
            break;
        }
        case PixelFormat::rgba16f: {
            converted.resize(count * 4);
            std::uint8_t* out = converted.data();
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* in = image.row(y);
                for (int x = 0; x < w; ++x, in += 8, out += 4) {
                    float v[4];
                    for (int c = 0; c < 4; ++c) {
                        std::uint16_t half;
                        std::memcpy(&half, in + 2 * c, 2);
                        v[c] = pngHalfToFloat(half);
                    }
                    const float a = hasAlpha ? std::clamp(v[3], 0.0f, 1.0f) : 1.0f;
                    for (int c = 0; c < 3; ++c) out[c] = pngUnitToByte(premultiplied ? (a > 0 ? v[c] / a : 0) : v[c]);
                    out[3] = pngUnitToByte(a);
                }
            }
            p.colorType = PNGColorType::rgba;
            p.bytesPerRow = static_cast<std::size_t>(w) * 4;
            break;
        }
    }
    p.data = converted.data();
    return encodePNG(p);
}

void writePNG(const std::filesystem::path& path, const Image& image) {
    writeFileAtomically(path, encodePNG(image));
}

}  // namespace zorvik

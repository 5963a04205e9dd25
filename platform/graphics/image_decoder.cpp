#include "platform/graphics/image_decoder.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace zorvik {

namespace {

constexpr std::uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const void* prefix, std::size_t length) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, prefix, length) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void checkDecodedSize(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxDecodedSide || height > kMaxDecodedSide ||
        width * height > kMaxDecodedPixels)
        throw ImageDecodeError("The image is too large to decode (" + std::to_string(width) + "×" +
                               std::to_string(height) + " pixels).");
}

// Cairo's premultiplication: each colour byte becomes round(colour × alpha / 255).
void premultiplyBGRA(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned a = pixels[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) pixels[c] = static_cast<std::uint8_t>((pixels[c] * a + 127) / 255);
    }
}

ImageRef makeBGRAImage(int width, int height, bool hasAlpha, ColorSpace colorSpace, Bytes pixels) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::bgra8;
    d.alphaInfo = hasAlpha ? AlphaInfo::premultipliedFirst : AlphaInfo::noneSkipFirst;
    d.colorSpace = std::move(colorSpace);
    return Image::make(std::move(d), std::move(pixels));
}

ColorSpace colorSpaceFor(const std::vector<std::uint8_t>& iccProfile) {
    if (iccProfile.empty()) return ColorSpace::sRGB();
    return {ColorSpace::Name::other, iccProfile};
}

// ---- PNG ---------------------------------------------------------------------------------------

// libpng reports errors by longjmp. Every libpng call that may fail runs inside one of the plain
// functions below, whose frames hold nothing with a destructor, so the jump skips no cleanup.
struct PNGReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    char message[160] = "malformed data";

    explicit PNGReader(std::span<const std::uint8_t> data) : bytes(data) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) {
            png_destroy_read_struct(&png, &info, nullptr);
            throw ImageDecodeError("The PNG decoder could not be started.");
        }
        png_set_read_fn(png, this, onRead);
        png_set_user_limits(png, kMaxDecodedSide, kMaxDecodedSide);
    }
    ~PNGReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PNGReader(const PNGReader&) = delete;
    PNGReader& operator=(const PNGReader&) = delete;

    [[noreturn]] void fail(const char* what) const { throw ImageDecodeError(std::string(what) + ": " + message + "."); }

    static void onRead(png_structp png, png_bytep out, png_size_t length) {
        auto* self = static_cast<PNGReader*>(png_get_io_ptr(png));
        if (length > self->bytes.size() - self->offset) png_error(png, "unexpected end of file");
        std::memcpy(out, self->bytes.data() + self->offset, length);
        self->offset += length;
    }
    static void onError(png_structp png, png_const_charp text) {
        auto* self = static_cast<PNGReader*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
};

bool pngReadInfo(PNGReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    return true;
}

// Every layout becomes 8-bit B, G, R, A (or B, G, R, X without alpha).
bool pngRequestBGRA(PNGReader& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    const int colorType = png_get_color_type(r.png, r.info);
    const int bitDepth = png_get_bit_depth(r.png, r.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (bitDepth == 16) png_set_scale_16(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool pngReadRows(PNGReader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    return true;
}

struct PNGChunkFacts {
    std::optional<std::uint32_t> animationFrames;  // acTL before the image data
    std::optional<int> orientation;                // from the first eXIf
};

// acTL and eXIf are read straight from the chunk list: an acTL only counts before the first
// IDAT, and an eXIf may come after the image data, where the header read never looks.
PNGChunkFacts scanPNGChunks(std::span<const std::uint8_t> bytes) {
    PNGChunkFacts facts;
    bool seenImageData = false, seenExif = false;
    std::size_t offset = sizeof kPNGSignature;
    while (bytes.size() - offset >= 12) {
        const std::uint32_t length = bigEndian32(bytes.data() + offset);
        const std::uint8_t* type = bytes.data() + offset + 4;
        if (length > bytes.size() - offset - 12) break;
        const auto data = bytes.subspan(offset + 8, length);
        if (std::memcmp(type, "IDAT", 4) == 0) seenImageData = true;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "acTL", 4) == 0 && !seenImageData && length == 8 && !facts.animationFrames) {
            const std::uint32_t frames = bigEndian32(data.data());
            if (frames > 0) facts.animationFrames = frames;
        }
        if (std::memcmp(type, "eXIf", 4) == 0 && !seenExif) {
            seenExif = true;
            facts.orientation = exifOrientation(data);
        }
        offset += 12 + static_cast<std::size_t>(length);
    }
    return facts;
}

ImageSourceProperties readPNGProperties(std::span<const std::uint8_t> bytes) {
    PNGReader r(bytes);
    if (!pngReadInfo(r)) r.fail("The PNG image could not be read");
    ImageSourceProperties p;
    p.typeIdentifier = kPNGTypeIdentifier;
    p.pixelWidth = static_cast<int>(png_get_image_width(r.png, r.info));
    p.pixelHeight = static_cast<int>(png_get_image_height(r.png, r.info));
    p.hasAlpha = (png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                 png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileLength) == PNG_INFO_iCCP && profile)
        p.iccProfile.assign(profile, profile + profileLength);
    const PNGChunkFacts facts = scanPNGChunks(bytes);
    p.imageCount = facts.animationFrames.value_or(1);
    p.orientation = facts.orientation;
    return p;
}

// Reads the header and asks for premultipliable B, G, R, A rows of four bytes a pixel; the
// image's width and height, checked.
std::pair<png_uint_32, png_uint_32> pngStartBGRA(PNGReader& r) {
    if (!pngReadInfo(r)) r.fail("The PNG image could not be read");
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    checkDecodedSize(width, height);
    if (!pngRequestBGRA(r)) r.fail("The PNG image could not be decoded");
    if (png_get_rowbytes(r.png, r.info) != static_cast<std::size_t>(width) * 4)
        throw ImageDecodeError("The PNG image has an unexpected layout.");
    return {width, height};
}

ImageRef decodePNG(std::span<const std::uint8_t> bytes, const ImageSourceProperties& properties) {
    PNGReader r(bytes);
    const auto [width, height] = pngStartBGRA(r);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    Bytes pixels(stride * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
    if (!pngReadRows(r, rows.data())) r.fail("The PNG image could not be decoded");
    if (properties.hasAlpha) premultiplyBGRA(pixels.data(), static_cast<std::size_t>(width) * height);
    return makeBGRAImage(static_cast<int>(width), static_cast<int>(height), properties.hasAlpha,
                         colorSpaceFor(properties.iccProfile), std::move(pixels));
}

bool pngReadRow(PNGReader& r, png_bytep row) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_row(r.png, row, nullptr);
    return true;
}

// An alpha plane: width bytes a row, AlphaInfo::alphaOnly.
ImageRef makeAlphaImage(int width, int height, ColorSpace colorSpace, Bytes alpha) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width);
    d.format = PixelFormat::gray8;
    d.alphaInfo = AlphaInfo::alphaOnly;
    d.colorSpace = std::move(colorSpace);
    return Image::make(std::move(d), std::move(alpha));
}

ImageRef alphaOf(const Image& image) {
    Bytes alpha(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x)
            alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) + static_cast<std::size_t>(x)] =
                row[4 * static_cast<std::size_t>(x) + 3];
    }
    return makeAlphaImage(image.width(), image.height(), image.colorSpace(), std::move(alpha));
}

// The same conversions as decodePNG, one row at a time through a single row of B, G, R, A, of
// which only A is kept. Premultiplying never changes alpha, so these are decodePNG's alpha bytes.
ImageRef decodePNGAlpha(std::span<const std::uint8_t> bytes, const ImageSourceProperties& properties) {
    PNGReader r(bytes);
    const auto [width, height] = pngStartBGRA(r);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    Bytes row(stride);
    Bytes alpha(static_cast<std::size_t>(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        if (!pngReadRow(r, row.data())) r.fail("The PNG image could not be decoded");
        std::uint8_t* out = alpha.data() + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) out[x] = row[4 * static_cast<std::size_t>(x) + 3];
    }
    return makeAlphaImage(static_cast<int>(width), static_cast<int>(height), colorSpaceFor(properties.iccProfile),
                          std::move(alpha));
}

bool pngIsInterlaced(std::span<const std::uint8_t> bytes) {
    PNGReader r(bytes);
    if (!pngReadInfo(r)) r.fail("The PNG image could not be read");
    return png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
}

// ---- WebP --------------------------------------------------------------------------------------

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

std::vector<std::uint8_t> webpChunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    std::vector<std::uint8_t> out;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return out;
}

ImageSourceProperties readWebPProperties(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        throw ImageDecodeError("The WebP image could not be read: malformed header.");
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) throw ImageDecodeError("The WebP image could not be read: malformed or truncated container.");
    ImageSourceProperties p;
    p.typeIdentifier = kWebPTypeIdentifier;
    p.pixelWidth = features.width;
    p.pixelHeight = features.height;
    p.hasAlpha = features.has_alpha != 0;
    p.imageCount =
        features.has_animation ? std::max<std::uint32_t>(1, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)) : 1;
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    if (flags & EXIF_FLAG) p.orientation = exifOrientation(webpChunk(demux.get(), "EXIF"));
    if (flags & ICCP_FLAG) p.iccProfile = webpChunk(demux.get(), "ICCP");
    return p;
}

ImageRef decodeAnimatedWebP(std::span<const std::uint8_t> bytes, const ImageSourceProperties& properties) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw ImageDecodeError("The WebP decoder could not be started.");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        throw ImageDecodeError("The animated WebP image could not be read.");
    checkDecodedSize(info.canvas_width, info.canvas_height);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame)
        throw ImageDecodeError("The animated WebP image could not be decoded.");
    const std::size_t count = static_cast<std::size_t>(info.canvas_width) * info.canvas_height;
    Bytes pixels(frame, frame + count * 4);
    if (properties.hasAlpha)
        premultiplyBGRA(pixels.data(), count);
    else
        for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    return makeBGRAImage(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height), properties.hasAlpha,
                         colorSpaceFor(properties.iccProfile), std::move(pixels));
}

// `scaled`: the size libwebp rescales to while it decodes; none for the stored size.
ImageRef decodeWebP(std::span<const std::uint8_t> bytes, const ImageSourceProperties& properties,
                    std::optional<std::pair<int, int>> scaled = std::nullopt) {
    if (properties.imageCount > 1) return decodeAnimatedWebP(bytes, properties);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw ImageDecodeError("The WebP decoder could not be started.");
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
        throw ImageDecodeError("The WebP image could not be read: malformed header.");
    if (config.input.has_animation) return decodeAnimatedWebP(bytes, properties);
    int width = config.input.width, height = config.input.height;
    checkDecodedSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (scaled) {
        if (scaled->first < 1 || scaled->second < 1 || scaled->first > width || scaled->second > height)
            throw ImageDecodeError("The WebP image cannot be decoded at " + std::to_string(scaled->first) + "x" +
                                   std::to_string(scaled->second) + ".");
        std::tie(width, height) = *scaled;
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    Bytes pixels(stride * static_cast<std::size_t>(height));
    // Straight B, G, R, A (alpha 255 when opaque); premultiplied below with the same rounding as
    // PNGs, as libwebp's own premultiplied modes round differently.
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        throw ImageDecodeError("The WebP image could not be decoded (libwebp status " + std::to_string(status) + ").");
    if (properties.hasAlpha)
        premultiplyBGRA(pixels.data(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return makeBGRAImage(width, height, properties.hasAlpha, colorSpaceFor(properties.iccProfile), std::move(pixels));
}

}  // namespace

std::optional<int> exifOrientation(std::span<const std::uint8_t> exif) {
    if (startsWith(exif, 0, "Exif\0\0", 6)) exif = exif.subspan(6);
    if (exif.size() < 8) return std::nullopt;
    bool little;
    if (startsWith(exif, 0, "II", 2))
        little = true;
    else if (startsWith(exif, 0, "MM", 2))
        little = false;
    else
        return std::nullopt;
    auto read16 = [&](std::uint64_t at) -> std::uint32_t {
        const std::uint8_t* p = exif.data() + at;
        return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
    };
    auto read32 = [&](std::uint64_t at) -> std::uint32_t {
        const std::uint8_t* p = exif.data() + at;
        return little ? (std::uint32_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0] : bigEndian32(p);
    };
    if (read16(2) != 42) return std::nullopt;
    const std::uint64_t directory = read32(4);
    if (directory + 2 > exif.size()) return std::nullopt;
    const std::uint32_t entries = read16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + 12ull * i;
        if (entry + 12 > exif.size()) break;
        if (read16(entry) != 0x0112) continue;
        const std::uint32_t type = read16(entry + 2);
        if (read32(entry + 4) < 1) return std::nullopt;
        if (type == 3) return static_cast<int>(read16(entry + 8));                                       // SHORT
        if (type == 4) return static_cast<int>(std::min<std::uint32_t>(read32(entry + 8), 0x7FFFFFFF));  // LONG
        return std::nullopt;
    }
    return std::nullopt;
}

ImageSource ImageSource::open(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, kPNGSignature, sizeof kPNGSignature))
        return ImageSource(Format::png, bytes, readPNGProperties(bytes));
    if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4))
        return ImageSource(Format::webp, bytes, readWebPProperties(bytes));
    throw ImageDecodeError("The file is not a PNG or WebP image.");
}

ImageRef ImageSource::createImage() const {
    return format_ == Format::png ? decodePNG(bytes_, properties_) : decodeWebP(bytes_, properties_);
}

ImageRef ImageSource::createAlphaImage() const {
    if (!properties_.hasAlpha) throw ImageDecodeError("The image has no alpha channel.");
    // An interlaced PNG fills each row over seven passes: it needs every row at once.
    if (format_ == Format::png && !pngIsInterlaced(bytes_)) return decodePNGAlpha(bytes_, properties_);
    return alphaOf(*createImage());
}

ImageRef ImageSource::createImage(int width, int height) const {
    if (format_ == Format::png) return decodePNG(bytes_, properties_);
    return decodeWebP(bytes_, properties_, std::pair{width, height});
}

}  // namespace zorvik

/*
 * Builds one theme package in memory and emits it either as a folder or as a single archive. Each
 * Cairo surface is first unpremultiplied into straight RGBA. Cut-outs are then stored as PNG. The
 * master is stored as lossless WebP, and its RGB pixels are also kept for later use. Every stored
 * file gets an "assets" manifest entry with its digest, size, dimensions and format. The JPEG
 * thumbnail and WebP preview are box-filtered from the kept master pixels, so setMaster must run
 * before either of them. write() and archive() both emit the same files plus the same manifest
 * text.
 */
#include "themes/theme_writer.h"

#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "base/sha256.h"
#include "platform/graphics/png_encode.h"

namespace zorvik::themes {
namespace {

// The theme archive's container (read by the application's library): a magic, the table's
// length as u64 little-endian, the JSON table, then the entries' bytes in table order.
constexpr std::string_view kArchiveMagic = "ZVSTORE1";

// manager is the first member, so the jpeg_error_mgr pointer that libjpeg passes to error_exit can
// be cast back to the whole struct to reach jump.
struct JPEGErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Baseline JPEG through libjpeg-turbo with the exact integer DCT, so every build and every CPU
// gives the same bytes. libjpeg reports errors by a callback that must not return; it jumps
// back here, where nothing but plain C state is live.
Bytes encodeJPEG(const Bytes& rgb, int width, int height, int quality) {
    jpeg_compress_struct info{};
    JPEGErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JPEGErrors*>(common->err)->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 on the first pass; it returns 1 when error_exit jumps back. By then
    // jpeg_mem_dest may have allocated buffer, so it is freed here.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("the JPEG encoder failed");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed tightly at width * 3 bytes, so for width 320, scanline 2 starts at byte
        // 1920. The const_cast only satisfies JSAMPROW's non-const type.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(info.next_scanline) * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The library's output buffer is copied into the result and then released with free.
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// Cairo keeps premultiplied native-endian ARGB; the encoders want straight RGBA bytes.
Bytes straightRGBA(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart, which can be more than width * 4. Each pixel is read as a
        // native 32-bit word, so alpha is always the top byte whatever the byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            const auto unpremultiply = [a](unsigned c) {
                // Rounded division undoes premultiplication. For example, a = 128 and c = 64 give
                // (16320 + 64) / 128 = 128. A fully transparent pixel becomes zero in every
                // channel.
                return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
            };
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // In the word, red sits in bits 16 to 23, green in bits 8 to 15 and blue in bits 0 to
            // 7.
            out[0] = unpremultiply((p >> 16) & 0xff);
            out[1] = unpremultiply((p >> 8) & 0xff);
            out[2] = unpremultiply(p & 0xff);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return rgba;
}

// Lossless at a fast effort level: the build paints every master on each run, and the higher
// levels only shave a few per cent off files that are never downloaded.
Bytes encodeLosslessWebP(const Bytes& rgb, int width, int height) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 1) || !WebPPictureInit(&picture))
        throw std::runtime_error("the WebP encoder cannot be set up");
    config.thread_level = 1;
    // Lossless WebP encodes from the ARGB form of the picture.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The input stride is width * 3 because the RGB is packed. The picture is freed on both
    // success and failure, before ok is checked.
    const bool ok = WebPPictureImportRGB(&picture, rgb.data(), width * 3) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    Bytes webp(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    // An empty output is treated as a failure even if both calls reported success.
    if (!ok || webp.empty()) throw std::runtime_error("the WebP encoder refused the master");
    return webp;
}

}  // namespace

// Assets are keyed by name, so adding a name again replaces both the manifest entry and the stored
// bytes. The digest is taken before the bytes are moved.
void ThemeWriter::addFile(const std::string& name, Bytes bytes, int width, int height, const std::string& format) {
    manifest_["assets"][name] = {{"sha256", sha256HexOf(bytes)},
                                 {"bytes", bytes.size()},
                                 {"width", width},
                                 {"height", height},
                                 {"format", format}};
    files_[name] = std::move(bytes);
}

void ThemeWriter::addPNG(const std::string& name, cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const Bytes rgba = straightRGBA(surface);
    // straightRGBA packs rows tightly, so the stride is width * 4 rather than Cairo's stride.
    addFile(name, encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4), width, height,
            "png");
}

void ThemeWriter::setMaster(const std::string& name, cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const Bytes rgba = straightRGBA(surface);
    // Alpha is dropped: the master is stored and downscaled as opaque RGB.
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    // This copy is what downscaledRGB reads; calling setMaster again replaces it.
    masterRGB_ = rgb;
    masterWidth_ = width;
    masterHeight_ = height;
    Bytes webp = encodeLosslessWebP(rgb, width, height);
    // The digest is taken here because addFile takes ownership of webp.
    const std::string digest = sha256HexOf(webp);
    addFile(name, std::move(webp), width, height, "webp");
    manifest_["master"] = {{"file", name}, {"width", width}, {"height", height}, {"sha256", digest}};
}

Bytes ThemeWriter::downscaledRGB(int width, int height) const {
    if (masterRGB_.empty()) throw std::runtime_error("a thumbnail needs the master first");
    // Box-filter the master down: every thumbnail pixel averages the master pixels it covers.
    Bytes thumbnail(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Source bounds come from integer division. For example, a 1920-wide master scaled to 320
        // gives x = 1 the columns 6 to 11. The max() guarantees at least one source pixel when the
        // thumbnail is larger than the master, so count never becomes zero.
        const int y0 = y * masterHeight_ / height, y1 = std::max(y0 + 1, (y + 1) * masterHeight_ / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * masterWidth_ / width, x1 = std::max(x0 + 1, (x + 1) * masterWidth_ / width);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += masterRGB_[(static_cast<std::size_t>(sy) * masterWidth_ + sx) * 3 + c];
            // The division by count is rounded to the nearest value rather than truncated.
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                thumbnail[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return thumbnail;
}

Bytes ThemeWriter::thumbnailJPEG(int width, int height) const {
    // Quality 88, encoded with the deterministic settings of encodeJPEG.
    return encodeJPEG(downscaledRGB(width, height), width, height, 88);
}

Bytes ThemeWriter::previewWebP(int width, int height) const {
    const Bytes rgb = downscaledRGB(width, height);
    uint8_t* encoded = nullptr;
    // Lossy quality 82. A return of 0 means failure, and the encoded buffer belongs to libwebp
    // until WebPFree releases it.
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 82, &encoded);
    if (size == 0) throw std::runtime_error("the WebP encoder refused the preview");
    Bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    return webp;
}

std::string ThemeWriter::manifestText() const {
    // Pretty-printed with a trailing newline. write() and archive() share this exact text, so
    // their manifest bytes and digests agree.
    return manifest_.dump(2) + "\n";
}

Bytes ThemeWriter::archive() const {
    // A copy, so the manifest entry does not enter files_. Any added file named manifest.json is
    // overwritten here.
    std::map<std::string, Bytes> entries = files_;
    const std::string manifest = manifestText();
    entries["manifest.json"] = Bytes(manifest.begin(), manifest.end());
    nlohmann::json table = nlohmann::json::array();
    for (const auto& [name, bytes] : entries)
        table.push_back({{"path", name}, {"bytes", bytes.size()}, {"sha256", sha256HexOf(bytes)}});
    const std::string tableText = table.dump();
    Bytes out(kArchiveMagic.begin(), kArchiveMagic.end());
    std::uint64_t length = tableText.size();
    // The table length is written as eight little-endian bytes; for example, 300 becomes 2C 01 00
    // 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), tableText.begin(), tableText.end());
    for (const auto& [name, bytes] : entries) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void ThemeWriter::write(const std::filesystem::path& folder) const {
    // The staging folder is a sibling of the target. Clearing it first discards leftovers from an
    // earlier run that stopped part way.
    const std::filesystem::path staging = folder.string() + ".partial";
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(staging);
    for (const auto& [name, bytes] : files_) writeFileAtomically(staging / name, bytes);
    writeFileAtomically(staging / "manifest.json", manifestText());
    // The old folder is removed first so the rename can take its place. Between these two calls no
    // folder exists at that path.
    std::filesystem::remove_all(folder);
    std::filesystem::rename(staging, folder);
}

}  // namespace zorvik::themes

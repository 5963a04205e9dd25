#include "themes/theme_writer.h"

#include <webp/encode.h>

#include <algorithm>
#include <stdexcept>

#include "core/base/sha256.h"
#include "platform/graphics/png_encode.h"

namespace zorvik::themes {
namespace {

// Cairo keeps premultiplied native-endian ARGB; the encoders want straight RGBA bytes.
Bytes straightRGBA(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            const auto unpremultiply = [a](unsigned c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
            };
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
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
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPPictureImportRGB(&picture, rgb.data(), width * 3) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    Bytes webp(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok || webp.empty()) throw std::runtime_error("the WebP encoder refused the master");
    return webp;
}

}  // namespace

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
    addFile(name, encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4), width, height,
            "png");
}

void ThemeWriter::setMaster(const std::string& name, cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const Bytes rgba = straightRGBA(surface);
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    masterRGB_ = rgb;
    masterWidth_ = width;
    masterHeight_ = height;
    Bytes webp = encodeLosslessWebP(rgb, width, height);
    const std::string digest = sha256HexOf(webp);
    addFile(name, std::move(webp), width, height, "webp");
    manifest_["master"] = {{"file", name}, {"width", width}, {"height", height}, {"sha256", digest}};
}

void ThemeWriter::writePreview(const std::filesystem::path& file, int width, int height) const {
    if (masterRGB_.empty()) throw std::runtime_error("a preview needs the master first");
    // Box-filter the master down: every preview pixel averages the master pixels it covers.
    Bytes preview(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int y0 = y * masterHeight_ / height, y1 = std::max(y0 + 1, (y + 1) * masterHeight_ / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * masterWidth_ / width, x1 = std::max(x0 + 1, (x + 1) * masterWidth_ / width);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += masterRGB_[(static_cast<std::size_t>(sy) * masterWidth_ + sx) * 3 + c];
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                preview[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeRGB(preview.data(), width, height, width * 3, 82, &encoded);
    if (size == 0) throw std::runtime_error("the WebP encoder refused the preview");
    const Bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    writeFileAtomically(file, webp);
}

void ThemeWriter::write(const std::filesystem::path& folder) const {
    const std::filesystem::path staging = folder.string() + ".partial";
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(staging);
    for (const auto& [name, bytes] : files_) writeFileAtomically(staging / name, bytes);
    writeFileAtomically(staging / "manifest.json", manifest_.dump(2) + "\n");
    std::filesystem::remove_all(folder);
    std::filesystem::rename(staging, folder);
}

}  // namespace zorvik::themes

#include "themes/theme_writer.h"

#include <webp/encode.h>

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
    uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &encoded);
    if (size == 0) throw std::runtime_error("the WebP encoder refused the master");
    Bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    const std::string digest = sha256HexOf(webp);
    addFile(name, std::move(webp), width, height, "webp");
    manifest_["master"] = {{"file", name}, {"width", width}, {"height", height}, {"sha256", digest}};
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

/*
 * Builds the textures and buffers a zone renders with, on a GPU device when one is given and in
 * memory otherwise. Every builder wraps its work in exportOnFailure, so GPU and graphics errors
 * all surface as MotionError exportFailed. Images are first drawn into a BitmapContext, whose
 * origin is bottom-left, through bottomUp. The bitmap's bytes are then uploaded by the shared
 * texture helper. The cached... templates in the header call these builders through their make
 * argument.
 */
#include "core/zones/v2_zone_resources.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "core/zones/v2_zone_inputs.h"
#include "platform/gpu/buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/bitmap_context.h"

namespace zorvik::V2ZoneResources {

namespace {

// Runs make and returns whatever it returns; only GpuError and GraphicsError are turned into
// exportFailed, and any other exception passes through unchanged.
template <typename Make>
auto exportOnFailure(Make make) {
    try {
        return make();
    } catch (const gpu::GpuError&) {
        throw MotionError::exportFailed();
    } catch (const GraphicsError&) {
        throw MotionError::exportFailed();
    }
}

// One 2D shader-read texture of the given format and size, filled from bytes with the given row
// stride.
std::shared_ptr<gpu::Texture> texture(gpu::Device* device, gpu::PixelFormat format, int width, int height,
                                      const void* bytes, std::size_t bytesPerRow) {
    return exportOnFailure([&] {
        const gpu::TextureDescriptor descriptor{gpu::TextureType::texture2D, format, width, height, 1, gpu::shaderRead};
        // A null device selects the in-memory texture, which is the CPU backend's path.
        auto made = device ? device->makeTexture(descriptor) : gpu::Texture::makeInMemory(descriptor);
        made->replace(bytes, bytesPerRow);
        return made;
    });
}

// Bitmap space starts at the bottom-left; an image whose top-left corner sits at (x, y) of a
// top-left space of the bitmap's height goes here.
Rect bottomUp(const Rect& topDown, double bitmapHeight) {
    // Worked example: a top-down rect {10, 20, 30, 40} in a bitmap 100 high lands at y = 100 − 20
    // − 40 = 40.
    return {topDown.x, bitmapHeight - topDown.y - topDown.height, topDown.width, topDown.height};
}

}  // namespace

// The four numbers are joined by commas with no spaces, so the result can serve as a cache key.
std::string rectText(const Rect& r) {
    return numberText(r.x) + "," + numberText(r.y) + "," + numberText(r.width) + "," + numberText(r.height);
}

std::shared_ptr<gpu::Texture> backgroundTexture(const Image& still, gpu::Device* device, const Rect& crop) {
    // The casts truncate, so a crop 0.9 wide becomes 0 and is rejected below.
    const int width = static_cast<int>(crop.width), height = static_cast<int>(crop.height);
    if (width <= 0 || height <= 0) throw MotionError::exportFailed();
    return exportOnFailure([&] {
        BitmapContext bitmap(width, height, BitmapLayout::bgraPremultipliedFirst);
        // Copy mode replaces the bitmap's pixels, alpha included, instead of blending over them,
        // and no interpolation keeps whole-pixel copies exact.
        bitmap.setBlendMode(BlendMode::copy);
        bitmap.setInterpolationQuality(InterpolationQuality::none);
        // The still is drawn shifted by −crop, so the crop's corner lands at the bitmap's origin.
        // For a crop {5, 8, 100, 50} of a 200 × 300 still, the drawn rect's y is 50 + 8 − 300 =
        // −242, and still row 8 meets the bitmap's top edge.
        bitmap.drawImage(
            still, bottomUp({-crop.x, -crop.y, static_cast<double>(still.width()), static_cast<double>(still.height())},
                            height));
        return texture(device, gpu::PixelFormat::bgra8Unorm, width, height, bitmap.data(), bitmap.bytesPerRow());
    });
}

std::shared_ptr<gpu::Texture> backgroundView(const Image& still, const std::shared_ptr<gpu::Surface>& backdrop,
                                             const Rect& crop) {
    const int width = static_cast<int>(crop.width), height = static_cast<int>(crop.height);
    if (width <= 0 || height <= 0) throw MotionError::exportFailed();
    // Only a still already in BGRA8, premultiplied-first, sRGB can be viewed byte for byte.
    const bool asItIs = still.pixelFormat() == PixelFormat::bgra8 && still.alphaInfo() == AlphaInfo::premultipliedFirst &&
                        still.colorSpace().name == ColorSpace::Name::sRGB;
    // Any mismatch, such as a missing or GPU backdrop, a different size, or a crop outside the
    // still, returns null rather than throwing.
    if (!asItIs || !backdrop || !backdrop->isInMemory() || backdrop->width() != still.width() ||
        backdrop->height() != still.height() || crop.x < 0 || crop.y < 0 || crop.maxX() > still.width() ||
        crop.maxY() > still.height())
        return nullptr;
    const std::size_t row = backdrop->bytesPerRow();
    // Four bytes per BGRA8 pixel. For a crop at (3, 2) with 800-byte rows, the view starts 2·800 +
    // 3·4 = 1612 bytes in.
    const std::uint8_t* first =
        backdrop->baseAddress() + row * static_cast<std::size_t>(crop.y) + 4 * static_cast<std::size_t>(crop.x);
    return exportOnFailure([&] {
        return gpu::Texture::makeInMemoryView(
            {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, width, height, 1, gpu::shaderRead}, backdrop,
            first, row);
    });
}

std::shared_ptr<gpu::Texture> maskImageTexture(const Image& image, gpu::Device* device, const Rect& p,
                                               const Rect& artworkPixels) {
    const int width = static_cast<int>(p.width), height = static_cast<int>(p.height);
    if (width <= 0 || height <= 0) throw MotionError::exportFailed();
    return exportOnFailure([&] {
        BitmapContext bitmap(width, height, BitmapLayout::rgbaPremultipliedLast);
        // The artwork rect is moved into the pixel rect's own coordinates before the flip.
        const Rect placed{artworkPixels.x - p.x, artworkPixels.y - p.y, artworkPixels.width, artworkPixels.height};
        bitmap.drawImage(image, bottomUp(placed, height));
        const std::vector<std::uint8_t> rgba = bitmap.copyBytes();
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
        // RGBA premultiplied-last puts alpha in byte 3 of each four-byte pixel, and only that byte
        // is kept.
        for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba[4 * i + 3];
        // One byte per R8 texel, so the row stride is the width itself.
        return texture(device, gpu::PixelFormat::r8Unorm, width, height, alpha.data(), static_cast<std::size_t>(width));
    });
}

std::shared_ptr<gpu::Texture> flowTexture(gpu::Device* device, const void* bytes, int width, int height) {
    // Each RG32F texel is two 32-bit floats, which makes the row stride 8 bytes times the width.
    return texture(device, gpu::PixelFormat::rg32Float, width, height, bytes, 8 * static_cast<std::size_t>(width));
}

std::shared_ptr<gpu::Texture> imageTexture(const Image& image, gpu::Device* device) {
    if (!image.data() || image.pixelFormat() != PixelFormat::bgra8 || image.width() <= 0 || image.height() <= 0)
        throw MotionError::exportFailed();
    return texture(device, gpu::PixelFormat::bgra8Unorm, image.width(), image.height(), image.data(),
                   image.bytesPerRow());
}

std::shared_ptr<gpu::Texture> placeholderTexture(gpu::Device* device, bool flow) {
    // Eight zero bytes cover one texel of either format: 8 bytes for RG32F and 4 for BGRA8.
    const std::uint8_t zero[8] = {};
    return texture(device, flow ? gpu::PixelFormat::rg32Float : gpu::PixelFormat::bgra8Unorm, 1, 1, zero, flow ? 8 : 4);
}

std::shared_ptr<gpu::Buffer> makeBuffer(gpu::Device* device, const void* bytes, std::size_t length,
                                        std::size_t elementBytes) {
    return exportOnFailure([&] {
        const auto make = [device](const void* from, std::size_t count) {
            return device ? device->makeBuffer(from, count) : gpu::Buffer::makeInMemory(from, count);
        };
        // Empty input instead yields a buffer of elementBytes zero bytes.
        if (length > 0) return make(bytes, length);
        const std::vector<std::uint8_t> zero(elementBytes, 0);
        return make(zero.data(), zero.size());
    });
}

}  // namespace zorvik::V2ZoneResources

namespace zorvik {

// The image's numeric id prefixed with "img", e.g. id 42 gives "img42".
std::string imageIdentityText(const Image& image) {
    return "img" + std::to_string(image.id());
}

}  // namespace zorvik

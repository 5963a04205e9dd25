#include "platform/layers/cpu/image_cache.h"

#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/graphics/cairo_image.h"
#include "platform/layers/texel_layout.h"

namespace zorvik {

namespace {

// The sRGB curve both ways as tables: decoding the 256 codes of an opaque pixel, encoding a
// linear value through 4096 steps with linear interpolation between them (well below a code).
struct TransferTables {
    std::array<float, 256> decode{};
    std::array<float, 4097> encode{};
    TransferTables() {
        for (int i = 0; i < 256; ++i) decode[static_cast<std::size_t>(i)] = float(decodeSRGBTransfer(i / 255.0));
        for (int i = 0; i <= 4096; ++i) encode[static_cast<std::size_t>(i)] = float(encodeSRGBTransfer(i / 4096.0));
    }
    float encoded(float linear) const {
        float x = std::clamp(linear, 0.0f, 1.0f) * 4096.0f;
        int i = std::min(static_cast<int>(x), 4095);
        float f = x - float(i);
        return encode[static_cast<std::size_t>(i)] * (1 - f) + encode[static_cast<std::size_t>(i) + 1] * f;
    }
};

const TransferTables& transferTables() {
    static const TransferTables tables;
    return tables;
}

std::uint8_t toByte(float unit) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
}

pixman_image_t* bitsImage(pixman_format_code_t format, int width, int height, const void* pixels, std::size_t stride) {
    // pixman never writes to an image that is only a source, whatever its pointer's type says.
    return pixman_image_create_bits(format, width, height, static_cast<std::uint32_t*>(const_cast<void*>(pixels)),
                                    static_cast<int>(stride));
}

bool everyAlphaFull(const std::uint8_t* pixels, int width, int height, std::size_t stride) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * static_cast<std::size_t>(y);
        std::uint8_t all = 255;
        for (int x = 0; x < width; ++x) all &= row[4 * x + 3];
        if (all != 255) return false;
    }
    return true;
}

}  // namespace

PixmanImage::~PixmanImage() {
    if (image_ != nullptr) pixman_image_unref(image_);
}

PixmanImage& PixmanImage::operator=(PixmanImage&& other) noexcept {
    if (this != &other) {
        if (image_ != nullptr) pixman_image_unref(image_);
        image_ = other.image_;
        other.image_ = nullptr;
    }
    return *this;
}

void convertPremultipliedBGRA(std::uint8_t* pixels, int width, int height, std::size_t stride,
                              const ColorConversion& conversion) {
    if (conversion.identity) return;
    const TransferTables& t = transferTables();
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(conversion.matrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = pixels + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const int a = p[3];
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            float linear[3];  // r, g, b
            for (int c = 0; c < 3; ++c) {
                const int code = p[2 - c];
                if (a == 255) {
                    linear[c] = t.decode[static_cast<std::size_t>(code)];
                } else {
                    float straight = std::min(1.0f, float(code) / float(a));
                    linear[c] = float(decodeSRGBTransfer(straight));
                }
            }
            const float alpha = float(a) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                float v = m[c][0] * linear[0] + m[c][1] * linear[1] + m[c][2] * linear[2];
                p[2 - c] = toByte(t.encoded(v) * alpha);
            }
        }
    }
}

CpuImageCache::CpuImageCache(ColorSpace outputSpace, std::size_t shapeBudget)
    : outputSpace_(std::move(outputSpace)), shapeBudget_(shapeBudget) {}

CpuImageCache::Source CpuImageCache::image(const ImageRef& image, bool opaque, std::uint64_t frame) {
    auto found = images_.find(image->id());
    if (found == images_.end()) {
        const std::optional<TexelLayout> layout = texelLayoutOf(*image);
        if (!layout || image->width() < 1 || image->height() < 1) return {};
        ImageEntry entry;
        entry.source = image;
        const ColorConversion conversion = ColorConversion::between(image->colorSpace(), outputSpace_);
        bool noAlpha = *layout == TexelLayout::opaque || *layout == TexelLayout::gray;
        const bool aligned = image->bytesPerRow() % 4 == 0 && reinterpret_cast<std::uintptr_t>(image->data()) % 4 == 0;
        const bool premultipliedBGRA8 =
            image->pixelFormat() == PixelFormat::bgra8 &&
            (image->alphaInfo() == AlphaInfo::premultipliedFirst || image->alphaInfo() == AlphaInfo::noneSkipFirst);
        const void* pixels = image->data();
        std::size_t stride = image->bytesPerRow();
        if (!(premultipliedBGRA8 && aligned && conversion.identity)) {
            std::vector<std::uint8_t> bytes = premultipliedBGRA(*image, &stride);
            convertPremultipliedBGRA(bytes.data(), image->width(), image->height(), stride, conversion);
            entry.pixels.resize(bytes.size() / 4);
            std::memcpy(entry.pixels.data(), bytes.data(), bytes.size());
            pixels = entry.pixels.data();
            ++conversions_;
        }
        entry.withoutAlpha = PixmanImage(bitsImage(PIXMAN_x8r8g8b8, image->width(), image->height(), pixels, stride));
        entry.withAlpha = PixmanImage(bitsImage(PIXMAN_a8r8g8b8, image->width(), image->height(), pixels, stride));
        // Stored bytes that are already opaque premultiplied pixels (every alpha byte 255) can be
        // copied as they are, the cheapest draw there is.
        entry.opaqueBytes =
            everyAlphaFull(static_cast<const std::uint8_t*>(pixels), image->width(), image->height(), stride);
        entry.readsAlpha = !noAlpha && !entry.opaqueBytes;
        // Where a turned or stretched drawing can show, found once: soft sprites are mostly margin.
        if (entry.readsAlpha)
            entry.reach = CpuImageRows::reachOf({static_cast<const std::uint32_t*>(pixels), image->width(), image->height(),
                                                 static_cast<std::ptrdiff_t>(stride / 4)});
        found = images_.emplace(image->id(), std::move(entry)).first;
    }
    ImageEntry& e = found->second;
    e.lastUsed = frame;
    if (e.opaqueBytes) return {e.withAlpha.get(), image->width(), image->height(), true, std::nullopt};
    if (opaque || !e.readsAlpha) return {e.withoutAlpha.get(), image->width(), image->height(), false, std::nullopt};
    return {e.withAlpha.get(), image->width(), image->height(), false, e.reach};
}

const CpuImageCache::Shape* CpuImageCache::shape(const LayerState& s, double scale, std::uint64_t frame) {
    if (!s.path) return nullptr;
    const ShapeRasterKey key = shapeRasterKey(s, scale);
    auto found = shapes_.find(key);
    if (found == shapes_.end()) {
        ShapeEntry entry;
        ShapeRaster raster = rasteriseShape(s, scale, maxShapeRasterSide);
        if (raster.width > 0 && raster.height > 0) {
            const std::size_t stride = static_cast<std::size_t>(raster.width) * 4;
            // Cairo draws the path's colours as sRGB.
            convertPremultipliedBGRA(raster.pixels.data(), raster.width, raster.height, stride,
                                     ColorConversion::between(ColorSpace::sRGB(), outputSpace_));
            entry.pixels = std::move(raster.pixels);
            entry.image =
                PixmanImage(bitsImage(PIXMAN_a8r8g8b8, raster.width, raster.height, entry.pixels.data(), stride));
            entry.value.source = {entry.image.get(), raster.width, raster.height, false, std::nullopt};
            entry.value.rect = {raster.origin.x, raster.origin.y, raster.width / raster.scale,
                                raster.height / raster.scale};
            shapeBytes_ += entry.pixels.size();
        }
        found = shapes_.emplace(key, std::move(entry)).first;
    }
    found->second.lastUsed = frame;
    return found->second.image ? &found->second.value : nullptr;
}

void CpuImageCache::trim(std::uint64_t frame, std::uint64_t idleFrames) {
    auto stale = [&](std::uint64_t lastUsed) { return frame > lastUsed + idleFrames; };
    std::erase_if(images_,
                  [&](const auto& item) { return item.second.source.expired() || stale(item.second.lastUsed); });
    auto drop = [&](std::map<ShapeRasterKey, ShapeEntry>::iterator it) {
        shapeBytes_ -= it->second.pixels.size();
        return shapes_.erase(it);
    };
    // A shape whose path or style moves every frame (a growing ring) leaves a raster behind at
    // each frame: those go soon, so their memory serves the next ones instead of the cache
    // growing into fresh pages until its budget.
    const std::uint64_t shapeIdle = std::min<std::uint64_t>(idleFrames, idleShapeFrames);
    for (auto it = shapes_.begin(); it != shapes_.end();)
        it = frame > it->second.lastUsed + shapeIdle ? drop(it) : std::next(it);
    // Over the budget: the least recently used go, never what this frame used.
    while (shapeBytes_ > shapeBudget_) {
        auto oldest = shapes_.end();
        for (auto it = shapes_.begin(); it != shapes_.end(); ++it)
            if (it->second.lastUsed < frame &&
                (oldest == shapes_.end() || it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        if (oldest == shapes_.end()) break;
        drop(oldest);
    }
}

}  // namespace zorvik

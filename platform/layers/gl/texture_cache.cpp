/*
 * Keeps GPU textures for images and for rasterised shapes across frames, each entry stamped with
 * the number of the last frame that asked for it. image() and shape() return a cached entry and
 * refresh its stamp, or create, upload and count one; trim(), given the current frame, removes
 * idle entries and then the least recently used until the totals fit. bytes_ counts both kinds
 * against the overall budget, and shapeBytes_ counts shapes against their own. A dropped shape's
 * texture goes to a spare list, so a later raster of exactly the same size reuses it rather than
 * allocating another.
 */
#include "platform/layers/gl/texture_cache.h"

#include <algorithm>

namespace zorvik {

TextureCache::TextureCache(std::shared_ptr<gpu::Device> device, std::size_t byteBudget, std::size_t shapeByteBudget)
    : device_(std::move(device)), budget_(byteBudget), shapeBudget_(shapeByteBudget) {}

// Entries are keyed by the image's id; a hit only refreshes the stamp.
const TextureCache::ImageTexture* TextureCache::image(const ImageRef& image, std::uint64_t frame) {
    auto found = images_.find(image->id());
    if (found != images_.end()) {
        found->second.lastUsed = frame;
        return &found->second.value;
    }
    gpu::TextureDescriptor descriptor;
    descriptor.width = image->width();
    descriptor.height = image->height();
    switch (image->pixelFormat()) {
        case PixelFormat::bgra8: descriptor.format = gpu::PixelFormat::bgra8Unorm; break;
        case PixelFormat::rgba8: descriptor.format = gpu::PixelFormat::rgba8Unorm; break;
        case PixelFormat::rgba16f: descriptor.format = gpu::PixelFormat::rgba16Float; break;
        case PixelFormat::gray8: descriptor.format = gpu::PixelFormat::r8Unorm; break;
    }
    std::optional<TexelLayout> layout = texelLayoutOf(*image);
    // Nothing is stored when the image has no texel layout, so each later call repeats the format
    // check.
    if (!layout) return nullptr;

    auto texture = device_->makeTexture(descriptor);
    // Uploaded with the image's own row stride, so padded rows are accepted.
    texture->replace(image->data(), image->bytesPerRow());
    ImageEntry entry;
    // trim() tests this reference with expired(), so an entry goes as soon as its image is
    // released.
    entry.source = image;
    entry.value = {texture, *layout};
    entry.lastUsed = frame;
    entry.bytes = texture->byteCount();
    bytes_ += entry.bytes;
    return &images_.emplace(image->id(), std::move(entry)).first->second.value;
}

// Keyed by the shape's raster key and the scale; unlike images, an empty raster is stored too, and
// later calls return null without rasterising again.
const TextureCache::ShapeTexture* TextureCache::shape(const LayerState& s, double scale, std::uint64_t frame) {
    if (!s.path) return nullptr;
    const ShapeRasterKey key = shapeRasterKey(s, scale);
    auto found = shapes_.find(key);
    if (found != shapes_.end()) {
        found->second.lastUsed = frame;
        return found->second.value.texture ? &found->second.value : nullptr;
    }
    ShapeEntry entry;
    entry.lastUsed = frame;
    // Rasters are capped at maxShapeRasterSide on each side; a zero width or height leaves the
    // entry with no texture and no bytes.
    ShapeRaster raster = rasteriseShape(s, scale, maxShapeRasterSide);
    if (raster.width > 0 && raster.height > 0) {
        ++shapeRasters_;
        // A spare is reused only when its size matches the new raster exactly.
        auto spare = std::find_if(spareShapeTextures_.begin(), spareShapeTextures_.end(), [&](const auto& t) {
            return t->width() == raster.width && t->height() == raster.height;
        });
        if (spare != spareShapeTextures_.end()) {
            // Commands run in the order they were recorded, so a frame that drew the old raster
            // still reads it before this upload lands.
            entry.value.texture = std::move(*spare);
            spareShapeTextures_.erase(spare);
        } else {
            gpu::TextureDescriptor descriptor;
            descriptor.format = gpu::PixelFormat::bgra8Unorm;
            descriptor.width = raster.width;
            descriptor.height = raster.height;
            entry.value.texture = device_->makeTexture(descriptor);
        }
        // The raster rows are tightly packed BGRA8, four bytes per pixel.
        entry.value.texture->replace(raster.pixels.data(), static_cast<std::size_t>(raster.width) * 4);
        // The rectangle is in the shape's own units: a 200-pixel-wide raster at scale 2 covers 100
        // units from the raster's origin.
        entry.value.rect = {raster.origin.x, raster.origin.y, raster.width / raster.scale, raster.height / raster.scale};
        entry.bytes = entry.value.texture->byteCount();
        bytes_ += entry.bytes;
        shapeBytes_ += entry.bytes;
    }
    // Stored even when empty, so the empty result is remembered.
    auto& stored = shapes_.emplace(key, std::move(entry)).first->second;
    return stored.value.texture ? &stored.value : nullptr;
}

void TextureCache::trim(std::uint64_t frame, std::uint64_t idleFrames) {
    // An entry is stale once more than idleFrames frames have passed: at frame 100 with idleFrames
    // 5, lastUsed 94 is stale (100 > 99), while 95 is kept.
    auto stale = [&](std::uint64_t lastUsed) { return frame > lastUsed + idleFrames; };
    for (auto it = images_.begin(); it != images_.end();) {
        if (it->second.source.expired() || stale(it->second.lastUsed)) {
            bytes_ -= it->second.bytes;
            it = images_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = shapes_.begin(); it != shapes_.end();) {
        // The next iterator is taken first, because dropShape erases the current one.
        auto next = std::next(it);
        if (stale(it->second.lastUsed)) dropShape(it);
        it = next;
    }
    // Shapes over their own budget: the least recently used go, never what this frame used.
    while (shapeBytes_ > shapeBudget_) {
        // Only shapes last used before this frame can go; when none are left the loop stops, even
        // if shapes are still over their budget.
        auto oldest = shapes_.end();
        for (auto it = shapes_.begin(); it != shapes_.end(); ++it)
            if (it->second.lastUsed < frame && (oldest == shapes_.end() || it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        if (oldest == shapes_.end()) break;
        dropShape(oldest);
    }
    // A few spare textures are worth keeping for the next rasters; more are not.
    constexpr std::size_t maxSpares = 16;
    // Erasing from the front keeps the 16 most recently dropped textures.
    if (spareShapeTextures_.size() > maxSpares)
        spareShapeTextures_.erase(spareShapeTextures_.begin(),
                                  spareShapeTextures_.end() - static_cast<std::ptrdiff_t>(maxSpares));
    // Over the budget: drop the least recently used, but never what this frame used.
    while (bytes_ > budget_) {
        // Starting at frame means only entries used before this frame qualify; images are scanned
        // first, and a shape is chosen only when it is strictly older.
        std::uint64_t oldest = frame;
        bool isImage = false;
        std::uint64_t imageKey = 0;
        const ShapeRasterKey* shapeKey = nullptr;
        for (const auto& [id, entry] : images_)
            if (entry.lastUsed < oldest) oldest = entry.lastUsed, isImage = true, imageKey = id;
        for (const auto& [k, entry] : shapes_)
            if (entry.lastUsed < oldest) oldest = entry.lastUsed, isImage = false, shapeKey = &k;
        // Everything left was used this frame, so the total may stay over budget.
        if (oldest == frame) break;
        if (isImage) {
            bytes_ -= images_[imageKey].bytes;
            images_.erase(imageKey);
        } else if (shapeKey != nullptr) {
            // The key pointer is still valid because nothing has been erased since the scan.
            dropShape(shapes_.find(*shapeKey));
        }
    }
}

void TextureCache::dropShape(std::map<ShapeRasterKey, ShapeEntry>::iterator it) {
    // Shape bytes leave both totals, just as shape() added them to both.
    bytes_ -= it->second.bytes;
    shapeBytes_ -= it->second.bytes;
    if (it->second.value.texture) spareShapeTextures_.push_back(std::move(it->second.value.texture));
    shapes_.erase(it);
}

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/layers/shape_raster.h"
#include "platform/layers/texel_layout.h"

namespace zorvik {

// GPU copies of what layers show, made on first use and kept while they are used: images by
// their id (dropped once the image is gone), shape rasters by path geometry, style and scale,
// so rings and meteors that reuse a shape reuse its texture. Entries unused for a while or
// beyond the byte budgets are released, least recently used first; shapes have a budget of
// their own (paths rewritten every frame would otherwise pile up rasters until they idle out),
// and a released shape's texture is reused by the next raster of the same size.
class TextureCache {
public:
    struct ImageTexture {
        std::shared_ptr<gpu::Texture> texture;
        TexelLayout layout = TexelLayout::premultiplied;
    };
    struct ShapeTexture {
        std::shared_ptr<gpu::Texture> texture;
        Rect rect;  // layer coordinates the texture covers
    };

    TextureCache(std::shared_ptr<gpu::Device> device, std::size_t byteBudget,
                 std::size_t shapeByteBudget = defaultShapeBudget);
    static constexpr std::size_t defaultShapeBudget = 32u << 20;
    void setShapeBudget(std::size_t bytes) { shapeBudget_ = bytes; }

    // Throws gpu::GpuError when the texture cannot be made; an unsupported pixel layout gives none.
    const ImageTexture* image(const ImageRef& image, std::uint64_t frame);
    // None when the shape draws nothing.
    const ShapeTexture* shape(const LayerState& state, double scale, std::uint64_t frame);
    // Releases what has not been used for `idleFrames` frames and trims to the budget.
    void trim(std::uint64_t frame, std::uint64_t idleFrames);
    std::size_t byteCount() const { return bytes_; }
    std::size_t shapeByteCount() const { return shapeBytes_; }
    // Shape rasters made so far (each a Cairo raster and an upload).
    std::uint64_t shapeRasters() const { return shapeRasters_; }
    std::size_t shapeCount() const { return shapes_.size(); }
    std::size_t imageCount() const { return images_.size(); }

private:
    struct ImageEntry {
        std::weak_ptr<const Image> source;
        ImageTexture value;
        std::uint64_t lastUsed = 0;
        std::size_t bytes = 0;
    };
    struct ShapeEntry {
        ShapeTexture value;
        std::uint64_t lastUsed = 0;
        std::size_t bytes = 0;
    };

    void dropShape(std::map<ShapeRasterKey, ShapeEntry>::iterator it);

    std::shared_ptr<gpu::Device> device_;
    std::size_t budget_;
    std::size_t shapeBudget_;
    std::size_t bytes_ = 0;       // images and shapes
    std::size_t shapeBytes_ = 0;  // shapes alone
    std::uint64_t shapeRasters_ = 0;
    std::vector<std::shared_ptr<gpu::Texture>> spareShapeTextures_;  // released, for reuse by size
    std::map<std::uint64_t, ImageEntry> images_;
    std::map<ShapeRasterKey, ShapeEntry> shapes_;
};

}  // namespace zorvik

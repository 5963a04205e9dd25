#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/graphics/color_conversion.h"
#include "platform/graphics/image.h"
#include "platform/layers/cpu/image_reach.h"
#include "platform/layers/shape_raster.h"

typedef union pixman_image pixman_image_t;

namespace zorvik {

// Owns one reference to a pixman image.
class PixmanImage {
public:
    PixmanImage() = default;
    explicit PixmanImage(pixman_image_t* image) : image_(image) {}
    ~PixmanImage();
    PixmanImage(PixmanImage&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    PixmanImage& operator=(PixmanImage&& other) noexcept;
    PixmanImage(const PixmanImage&) = delete;
    PixmanImage& operator=(const PixmanImage&) = delete;
    pixman_image_t* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    pixman_image_t* image_ = nullptr;
};

// Converts premultiplied BGRA pixels in place between colour spaces (decode, linear matrix,
// encode, per pixel on the colour divided by its alpha), as the GL compositor's shader does.
void convertPremultipliedBGRA(std::uint8_t* pixels, int width, int height, std::size_t stride,
                              const ColorConversion& conversion);

// What the CPU compositor draws from, made on first use and kept while used: each image once as
// premultiplied pixels in the output space (the image's own memory when it already is, else a
// converted copy: the conversion runs once per image, never per frame), keyed by the image's id
// and dropped once the image is gone or unused for a while; and shape rasters by path geometry,
// style and scale, within a byte budget, least recently used first.
//
// One thread at a time (the one that draws).
class CpuImageCache {
public:
    struct Source {
        pixman_image_t* image = nullptr;  // a8r8g8b8, or x8r8g8b8 when drawn without alpha
        int width = 0;
        int height = 0;
        bool opaqueBytes = false;  // a8r8g8b8 whose every alpha byte is 255: a plain copy draws it
        std::optional<CpuImageRows::Reach> reach;  // where its texels are not 0, when known
    };
    struct Shape {
        Source source;
        Rect rect;  // layer coordinates the raster covers; rows follow the layer's y axis
    };

    explicit CpuImageCache(ColorSpace outputSpace, std::size_t shapeBudget = 32u << 20);

    // The image's pixels; with `opaque` its alpha is not read (a layer marked opaque, or an image
    // without alpha). None for an image with no pixels.
    Source image(const ImageRef& image, bool opaque, std::uint64_t frame);
    // None when the shape draws nothing.
    const Shape* shape(const LayerState& state, double scale, std::uint64_t frame);
    // Releases what has not been used for `idleFrames` frames (shape rasters: idleShapeFrames at
    // most) or whose image is gone.
    static constexpr std::uint64_t idleShapeFrames = 8;
    void trim(std::uint64_t frame, std::uint64_t idleFrames);

    // Whether the shape rasters hold more bytes than their budget (trim() lets some go).
    bool overBudget() const { return shapeBytes_ > shapeBudget_; }
    std::size_t imageCount() const { return images_.size(); }
    std::size_t shapeCount() const { return shapes_.size(); }
    // Images whose pixels were converted (copied) rather than shown from their own memory.
    std::uint64_t conversions() const { return conversions_; }

private:
    struct ImageEntry {
        std::weak_ptr<const Image> source;
        std::vector<std::uint32_t> pixels;  // empty: the image's own memory
        PixmanImage withAlpha;
        PixmanImage withoutAlpha;
        bool opaqueBytes = false;
        bool readsAlpha = true;
        CpuImageRows::Reach reach;  // read with alpha
        std::uint64_t lastUsed = 0;
    };
    struct ShapeEntry {
        std::vector<std::uint8_t> pixels;
        PixmanImage image;
        Shape value;
        std::uint64_t lastUsed = 0;
    };

    ColorSpace outputSpace_;
    std::size_t shapeBudget_;
    std::size_t shapeBytes_ = 0;
    std::uint64_t conversions_ = 0;
    std::unordered_map<std::uint64_t, ImageEntry> images_;  // looked up per drawing
    std::map<ShapeRasterKey, ShapeEntry> shapes_;
};

}  // namespace zorvik

/*
 * Builds the immutable field model and values derived from it. make validates the finish first.
 * Given both a painting and a mask, it draws the mask into the box at the artwork's display
 * placement, keeps its alpha bytes as coverage, and copies the painting's pixels under the box.
 * Without both, the model carries neither. The other methods compute uniforms from the period
 * phase, target sizes and byte counts at the render scale, and a hashed identity key from the
 * stored fields.
 */
#include "core/zones/field/v2_field_model.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "base/motion_error.h"
#include "base/number_text.h"
#include "base/sha256.h"
#include "core/fields/v2_field_cpu.h"
#include "core/json/v2_validation.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/image_drawing.h"

namespace zorvik {

namespace {

// Direct finishing draws small and scales up: there is no painting under it to composite over.
void checkFinish(const V2FieldSpec& spec, V2FieldFinish finish) {
    // Only opaque fields may use direct finishing. Both constructors that take a finish check
    // this, so no such model exists in any other state.
    if (finish == V2FieldFinish::direct && !spec.isOpaque())
        throw ManifestV2Error("fieldFinish",
                              "direct is only available for opaque full-frame fields; hybrid masks require native "
                              "finishing");
}

// Example: scale 0.5 and length 1001 give ceil(500.5) = 501; a scale that rounds the side to 0
// still gives 1.
double formsSide(double scale, double length) { return std::max(1.0, std::ceil(scale * length)); }

}  // namespace

V2FieldModel::V2FieldModel(V2FieldSpec spec, const Rect& box, const Rect& domain, V2FieldColor color,
                           V2FieldFinish finish, double renderScale, std::vector<std::uint8_t> maskCoverage,
                           ImageRef paintingPixels)
    : spec(std::move(spec)), box(box), domain(domain), color(color), finish(finish), renderScale(renderScale),
      maskCoverage(std::move(maskCoverage)), paintingPixels(std::move(paintingPixels)) {
    checkFinish(this->spec, finish);
}

V2FieldModel::V2FieldModel(V2FieldSpec spec) : spec(std::move(spec)) {}

std::shared_ptr<const V2FieldModel> V2FieldModel::make(V2FieldSpec spec, const ImageRef& paintingImage,
                                                       const ImageRef& maskImage, V2FieldColor color,
                                                       V2FieldFinish finish, const Rect& box, const Rect& domain,
                                                       const Rect& artwork, double s, double renderScale) {
    // Checked before any drawing, so the finish error takes precedence over size and graphics
    // failures.
    checkFinish(spec, finish);
    // If either image is missing, the model keeps neither coverage nor painting.
    if (!paintingImage || !maskImage)
        return std::make_shared<const V2FieldModel>(std::move(spec), box, domain, color, finish, renderScale);
    const int width = static_cast<int>(box.width);
    const int height = static_cast<int>(box.height);
    // Sides are truncated, so a box 0.7 pixels wide becomes 0 and fails here.
    if (width < 1 || height < 1) throw MotionError::exportFailed();
    try {
        // The mask at master size lies where the artwork lies on the display; bitmap space has
        // its origin at the bottom-left, so the artwork's top edge sets y from the top.
        const double top = s * artwork.y - box.y;
        // Example: s = 2, artwork y 10 and height 100, box.y 5, box height 300 give top = 15 and y
        // = 300 − 15 − 200 = 85.
        const Rect placed{s * artwork.x - box.x, height - top - s * artwork.height, s * artwork.width,
                          s * artwork.height};
        const ImageRef drawn = drawnBitmap(*maskImage, width, height, placed, InterpolationQuality::high,
                                           BitmapLayout::rgbaPremultipliedLast)
                                   ->makeImage();
        // One coverage byte per pixel, row after row, taken from byte 3 (alpha) of each RGBA
        // pixel.
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = drawn->row(y);
            for (int x = 0; x < width; ++x) alpha[static_cast<std::size_t>(y) * width + x] = row[4 * x + 3];
        }

        // The painting is read texel for texel under the box, never resampled by the finish.
        const ImageRef crop = cropImage(paintingImage,
                                        static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
                                        width, height);
        if (!crop) throw MotionError::exportFailed();
        // Redrawing the crop into a box-sized bitmap gives pixels of exactly width×height. The CPU
        // pass checks that size before reading them texel for texel.
        ImageRef under = drawnBitmap(*crop, width, height, {0, 0, static_cast<double>(width),
                                                            static_cast<double>(height)},
                                     InterpolationQuality::high)
                             ->makeImage();
        return std::make_shared<const V2FieldModel>(std::move(spec), box, domain, color, finish, renderScale,
                                                    std::move(alpha), std::move(under));
    } catch (const GraphicsError&) {
        // Graphics failures are reported as the same export failure as a small box or a failed
        // crop.
        throw MotionError::exportFailed();
    }
}

FieldUniforms V2FieldModel::uniforms(double time) const {
    return uniformsAtPhase(V2FieldCommon::phase(time, spec.period));
}

FieldUniforms V2FieldModel::uniformsAtPhase(float phase) const {
    return fieldUniformsAtPhase(spec, box, domain, color, finish, hasMask(), phase);
}

Size V2FieldModel::formsSize() const {
    return {formsSide(renderScale, box.width), formsSide(renderScale, box.height)};
}

Size V2FieldModel::targetPixelSize() const {
    // Native finishing resolves at box size, while direct finishing keeps the smaller forms size.
    if (finish != V2FieldFinish::direct) return {box.width, box.height};
    return formsSize();
}

std::size_t V2FieldModel::targetBytes() const {
    const auto texels = [this](double scale) {
        return static_cast<std::size_t>(formsSide(scale, box.width)) *
               static_cast<std::size_t>(formsSide(scale, box.height));
    };
    std::size_t total = texels(renderScale);
    if (spec.style && spec.style->extraPass) total += texels(renderScale * spec.style->extraPass->scale);
    // Example: a 100×50 box at render scale 0.5 gives 50×25 texels, and an extra pass at scale 0.5
    // gives 25×13. That is 1575 texels, or 12600 bytes.
    return total * 8;
}

std::size_t V2FieldModel::paintingBytes() const {
    // Counts 4 bytes per pixel of the stored painting, or 0 without one.
    return paintingPixels ? static_cast<std::size_t>(paintingPixels->width()) *
                                static_cast<std::size_t>(paintingPixels->height()) * 4
                          : 0;
}

std::string V2FieldModel::rectText(const Rect& r) {
    return "(" + numberText(r.x) + ", " + numberText(r.y) + ", " + numberText(r.width) + ", " +
           numberText(r.height) + ")";
}

std::string V2FieldModel::identityKey() const {
    // The mask and painting do not enter the key; only the spec key, the rectangles, the scale,
    // the finish and the colour do.
    const std::string text = spec.key + ":" + rectText(box) + ":" + rectText(domain) + ":" + numberText(renderScale) +
                             ":" + std::string(rawValue(finish)) + ":" + std::string(rawValue(color));
    return sha256HexOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zorvik

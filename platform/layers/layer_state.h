#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "base/geometry.h"
#include "platform/graphics/stroke_style.h"
#include "platform/graphics/image.h"
#include "platform/graphics/color.h"
#include "platform/layers/layer_color.h"  // the alias engine code still spells
#include "platform/graphics/shape_path.h"
#include "platform/layers/transform3d.h"

namespace zorvik {

namespace gpu {
class Surface;  // platform/gpu: a GPU frame with pixel size, colour tag and a unique id
}
using SurfaceRef = std::shared_ptr<gpu::Surface>;
using ShapePathRef = std::shared_ptr<const ShapePath>;

// What a layer shows inside its bounds: nothing, an immutable image or a GPU surface. Two
// contents are equal only when they hold the very same object (identity, not pixels).
class LayerContents {
public:
    LayerContents() = default;
    LayerContents(ImageRef image) : value_(std::move(image)) { normalise(); }
    LayerContents(SurfaceRef surface) : value_(std::move(surface)) { normalise(); }

    bool empty() const { return std::holds_alternative<std::monostate>(value_); }
    const ImageRef* image() const { return std::get_if<ImageRef>(&value_); }
    const SurfaceRef* surface() const { return std::get_if<SurfaceRef>(&value_); }
    const void* identity() const;
    friend bool operator==(const LayerContents& a, const LayerContents& b) { return a.identity() == b.identity(); }

private:
    void normalise();
    std::variant<std::monostate, ImageRef, SurfaceRef> value_;
};

enum class LayerKind : std::uint8_t { plain, shape, gradient };
enum class ContentsGravity : std::uint8_t { resize, resizeAspectFill };
// The blend with which a layer (and its subtree) meets what lies beneath it: normal source-over,
// additive "plusL" (sum, clamped) and "multiplyBlendMode".
enum class CompositingFilter : std::uint8_t { none, plusL, multiplyBlendMode };
enum class ScalingFilter : std::uint8_t { linear, nearest };

// The text names of the compositing filters; unknown names give none.
CompositingFilter compositingFilterNamed(const char* name);
const char* compositingFilterName(CompositingFilter filter);

// Every property of one layer as one plain value: the model a caller writes, and the presented
// value the renderer draws (the model with the layer's animations applied at a time).
struct LayerState {
    LayerKind kind = LayerKind::plain;

    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    Transform3D transform;
    Transform3D sublayerTransform;
    double opacity = 1;
    bool hidden = false;

    LayerContents contents;
    double contentsScale = 1;
    ContentsGravity contentsGravity = ContentsGravity::resize;
    ScalingFilter minificationFilter = ScalingFilter::linear;
    ScalingFilter magnificationFilter = ScalingFilter::linear;
    bool opaque = false;
    // Where the layer's successive contents can differ, in contents pixels (row 0 the contents'
    // top row): every contents it is given holds the same pixels outside this rectangle, so a
    // change of contents alone repaints only what it covers. Absent: anywhere. A layer that
    // shows the frames of one animation (a zone) says so; nothing checks the promise.
    std::optional<PixelRect> varyingContentsRect;

    bool masksToBounds = false;
    Color backgroundColor = Color::clear();
    CompositingFilter compositingFilter = CompositingFilter::none;
    bool allowsGroupOpacity = false;
    bool geometryFlipped = false;

    // Shape layers.
    ShapePathRef path;                                // absent: nothing is drawn
    Color fillColor = Color::gray(0, 1);    // clear alpha means no fill
    Color strokeColor = Color::clear();     // clear alpha means no stroke
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;

    // Gradient layers: a linear ramp from the first colour at startPoint to the second at
    // endPoint, in the unit square of the bounds.
    std::array<Color, 2> gradientColors{Color::clear(), Color::clear()};
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
};

// The point of the bounds that sits at the position (the anchor point in bounds units).
Point anchorInBounds(const LayerState& s);
// The layer's frame in its superlayer's coordinates: the bounding box of its bounds under
// the transform, placed by position and anchor point.
Rect frameOf(const LayerState& s);
// Layer coordinates -> superlayer coordinates (before the superlayer's sublayer mapping).
Transform3D layerToSuperlayer(const LayerState& s);
// A layer's sublayer coordinates -> its own coordinates: its sublayer transform about the anchor
// point, then, when the geometry is flipped, y mirrored within the bounds.
Transform3D sublayersToLayer(const LayerState& s);

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/layers/keyframe_animation.h"
#include "platform/layers/layer_state.h"

namespace zorvik {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// A node of the retained layer tree. Writes change the model value at once (there are no
// implicit animations); keyframe animations added to a layer change what is presented at a time
// without touching the model. Coordinates follow the layer model: a layer's sublayers live in its
// bounds' coordinates, y growing upwards unless an ancestor flips the geometry; a renderer's
// target maps its root's superlayer space to pixels with y growing upwards, so a host layer with
// geometryFlipped gives its sublayers the top-left origin the scene code uses. Image contents are
// always shown upright in their layer's space, whichever way its geometry runs.
//
// Layers belong to the main thread; nothing here locks.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static LayerRef make();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::uint64_t id() const { return id_; }
    LayerKind kind() const { return state_.kind; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Geometry.
    const Rect& bounds() const { return state_.bounds; }
    void setBounds(const Rect& bounds) { state_.bounds = bounds; noteChange(); }
    Point position() const { return state_.position; }
    void setPosition(Point position) { state_.position = position; noteChange(); }
    Point anchorPoint() const { return state_.anchorPoint; }
    void setAnchorPoint(Point anchorPoint) { state_.anchorPoint = anchorPoint; noteChange(); }
    // The bounds under the transform, placed in the superlayer's coordinates. Setting it keeps
    // the bounds origin and the transform, and sets the bounds size and the position.
    Rect frame() const { return frameOf(state_); }
    void setFrame(const Rect& frame);
    const Transform3D& transform() const { return state_.transform; }
    void setTransform(const Transform3D& transform) { state_.transform = transform; noteChange(); }
    const Transform3D& sublayerTransform() const { return state_.sublayerTransform; }
    void setSublayerTransform(const Transform3D& transform) { state_.sublayerTransform = transform; noteChange(); }
    bool isGeometryFlipped() const { return state_.geometryFlipped; }
    void setGeometryFlipped(bool flipped) { state_.geometryFlipped = flipped; noteChange(); }

    // Appearance.
    double opacity() const { return state_.opacity; }
    void setOpacity(double opacity) { state_.opacity = opacity; noteChange(); }
    bool isHidden() const { return state_.hidden; }
    void setHidden(bool hidden) { state_.hidden = hidden; noteChange(); }
    const LayerContents& contents() const { return state_.contents; }
    void setContents(LayerContents contents) { state_.contents = std::move(contents); noteChange(); }
    double contentsScale() const { return state_.contentsScale; }
    void setContentsScale(double scale) { state_.contentsScale = scale; noteChange(); }
    ContentsGravity contentsGravity() const { return state_.contentsGravity; }
    void setContentsGravity(ContentsGravity gravity) { state_.contentsGravity = gravity; noteChange(); }
    ScalingFilter minificationFilter() const { return state_.minificationFilter; }
    void setMinificationFilter(ScalingFilter filter) { state_.minificationFilter = filter; noteChange(); }
    ScalingFilter magnificationFilter() const { return state_.magnificationFilter; }
    void setMagnificationFilter(ScalingFilter filter) { state_.magnificationFilter = filter; noteChange(); }
    bool isOpaque() const { return state_.opaque; }
    void setOpaque(bool opaque) { state_.opaque = opaque; noteChange(); }
    const std::optional<PixelRect>& varyingContentsRect() const { return state_.varyingContentsRect; }
    void setVaryingContentsRect(std::optional<PixelRect> rect) { state_.varyingContentsRect = rect; noteChange(); }
    bool masksToBounds() const { return state_.masksToBounds; }
    void setMasksToBounds(bool masks) { state_.masksToBounds = masks; noteChange(); }
    const Color& backgroundColor() const { return state_.backgroundColor; }
    void setBackgroundColor(const Color& color) { state_.backgroundColor = color; noteChange(); }
    CompositingFilter compositingFilter() const { return state_.compositingFilter; }
    void setCompositingFilter(CompositingFilter filter) { state_.compositingFilter = filter; noteChange(); }
    bool allowsGroupOpacity() const { return state_.allowsGroupOpacity; }
    void setAllowsGroupOpacity(bool allows) { state_.allowsGroupOpacity = allows; noteChange(); }

    // The mask: a layer outside the tree whose rendered alpha masks this layer and its subtree.
    // It lives in this layer's coordinates and time. Throws LayerError when the mask is already
    // in a tree, masks another layer, or is this layer or one of its ancestors.
    const LayerRef& mask() const { return mask_; }
    void setMask(LayerRef mask);

    // The tree. Adding a layer that has a superlayer moves it; an index beyond the count
    // appends. Adding a layer to itself, to its own subtree or a mask into a tree throws LayerError.
    LayerRef superlayer() const;
    const std::vector<LayerRef>& sublayers() const { return sublayers_; }
    void addSublayer(LayerRef layer);
    void insertSublayer(LayerRef layer, std::size_t index);
    // Inserts below the sibling; a null sibling or one that is not a sublayer inserts at the bottom.
    void insertSublayerBelow(LayerRef layer, const Layer* sibling);
    void insertSublayerAbove(LayerRef layer, const Layer* sibling);
    void removeFromSuperlayer();
    // The superlayer, or for a mask the layer it masks: the parent of its time and coordinates.
    Layer* parent() const { return parent_; }
    // Is this layer `layer` itself or one of its ancestors (masks count their owners)?
    bool isAncestorOrSelfOf(const Layer* layer) const { return isAncestorOrSelf(layer); }

    // Timing: local time = (parent time - beginTime) x speed + timeOffset; the root's parent time
    // is host time (CLOCK_MONOTONIC seconds). A layer at speed 0 stands still at its timeOffset.
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; noteChange(); }
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; noteChange(); }
    double speed() const { return speed_; }
    void setSpeed(double speed) { speed_ = speed; noteChange(); }
    // Converts a time of `from` (host time when null) into this layer's local time.
    double convertTime(double t, const Layer* from = nullptr) const;
    // The converse: this layer's local time into host time; nothing when a layer on the way
    // stands still (every host time maps to the same local time).
    std::optional<double> hostTimeFor(double localTime) const;

    // Coordinate conversion between layers of one tree (or the target space when null).
    Point convertPoint(Point p, const Layer* from) const;
    Point convertPointTo(Point p, const Layer* to) const;
    Rect convertRect(const Rect& r, const Layer* from) const;
    Rect convertRectTo(const Rect& r, const Layer* to) const;
    // This layer's coordinates -> the target space of the tree's root (model values).
    Transform3D transformToTarget() const;

    // Animations, in the order they were added; adding under an existing key replaces it.
    void addAnimation(KeyframeAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const KeyframeAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // The model value of every property, and the value presented at a host time (animations
    // applied in the order they were added). Neither changes anything.
    const LayerState& modelState() const { return state_; }
    LayerState presentationState(double hostTime) const;
    // Presentation at this layer's local time (the caller already converted host time).
    void presentAtLocalTime(double localTime, LayerState& out) const;
    // The earliest host time after `hostTime` at which an animation of this layer presents a new
    // value; `hostTime` itself when one changes continuously; nothing when none ever will.
    std::optional<double> nextAnimationChange(double hostTime) const;
    // The same over this layer, its mask and every descendant, skipping hidden subtrees.
    std::optional<double> nextChangeInTree(double hostTime) const;
    // The same, paced: a value that changes continuously asks for a frame only at its
    // animation's preferred frame rate (the next tick of that rate in host time); one without a
    // preferred rate asks for hostTime itself, as above.
    std::optional<double> nextPacedChangeInTree(double hostTime) const;

    // The change signal: a count that grows with every write to this layer or anything below
    // it (properties, timing, sublayers, the mask, animations). A host that saw the same count
    // last frame knows in O(1) that only animations can have changed what the tree shows.
    std::uint64_t changeCount() const { return changeCount_; }

protected:
    explicit Layer(LayerKind kind);
    // Counts a write here and in every ancestor (masks count for their owners): O(depth).
    void noteChange();
    LayerState state_;

private:
    struct AnimationEntry {
        std::string key;
        AttachedAnimation animation;
    };
    void adopt(const LayerRef& layer);
    std::optional<double> nextChange(double hostTime, bool paced) const;
    std::optional<double> nextChangeIn(double hostTime, bool paced) const;
    bool isAncestorOrSelf(const Layer* layer) const;
    std::size_t indexOf(const Layer* layer) const;

    std::uint64_t id_;
    std::string name_;
    Layer* parent_ = nullptr;  // the parent owns this layer (sublayers_ or mask_), so never dangles
    bool isMask_ = false;
    std::vector<LayerRef> sublayers_;
    LayerRef mask_;
    double beginTime_ = 0;
    double timeOffset_ = 0;
    double speed_ = 1;
    std::vector<AnimationEntry> animations_;
    std::uint64_t changeCount_ = 0;
};

// A layer that draws a vector path: filled, stroked or both; rasterised when rendered.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make();

    const ShapePathRef& path() const { return state_.path; }
    void setPath(ShapePathRef path) { state_.path = std::move(path); noteChange(); }
    void setPath(ShapePath path) { state_.path = std::make_shared<const ShapePath>(std::move(path)); noteChange(); }
    // A clear (alpha 0) colour means no fill or no stroke.
    const Color& fillColor() const { return state_.fillColor; }
    void setFillColor(const Color& color) { state_.fillColor = color; noteChange(); }
    const Color& strokeColor() const { return state_.strokeColor; }
    void setStrokeColor(const Color& color) { state_.strokeColor = color; noteChange(); }
    double lineWidth() const { return state_.lineWidth; }
    void setLineWidth(double width) { state_.lineWidth = width; noteChange(); }
    LineCap lineCap() const { return state_.lineCap; }
    void setLineCap(LineCap cap) { state_.lineCap = cap; noteChange(); }

private:
    ShapeLayer();
    friend class Layer;
};

// A layer filled with a two-colour linear gradient; most often a mask.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> make();

    const std::array<Color, 2>& colors() const { return state_.gradientColors; }
    void setColors(const Color& first, const Color& second) { state_.gradientColors = {first, second}; noteChange(); }
    Point startPoint() const { return state_.startPoint; }
    void setStartPoint(Point p) { state_.startPoint = p; noteChange(); }
    Point endPoint() const { return state_.endPoint; }
    void setEndPoint(Point p) { state_.endPoint = p; noteChange(); }

private:
    GradientLayer();
};

}  // namespace zorvik

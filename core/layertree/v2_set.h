#pragma once

#include "base/geometry.h"
#include "core/layertree/v2_layer_class.h"
#include "platform/layers/layer.h"

namespace zorvik {

// The per-tick layer writes of the tree and its simulated layers. Each setter reads the layer's
// current model value first and skips a write that would change nothing, so an unchanged
// property costs one read and no damage; with "counting" on it also counts calls and changes
// per class. Equality is exact (a NaN is always written); contents compare by identity.
struct V2Set {
    static void setOpacity(Layer& layer, float opacity, V2LayerClass layerClass);
    static void setPosition(Layer& layer, Point position, V2LayerClass layerClass);
    static void setBounds(Layer& layer, const Rect& bounds, V2LayerClass layerClass);
    static void setTransform(Layer& layer, const Transform3D& transform, V2LayerClass layerClass);
    static void setHidden(Layer& layer, bool hidden, V2LayerClass layerClass);
    static void setContents(Layer& layer, const LayerContents& contents, V2LayerClass layerClass);
    // Contents held as an optional value (an image or a surface, or nothing).
    static void setContentsValue(Layer& layer, const std::optional<LayerContents>& contents,
                                 V2LayerClass layerClass);
    // An absent current path never equals the new one; present paths compare element by element.
    static void setPath(ShapeLayer& layer, const ShapePathRef& path, V2LayerClass layerClass);
    static void setLineWidth(ShapeLayer& layer, double lineWidth, V2LayerClass layerClass);
    // Counted as one call; the end point is compared only when the start points are equal.
    static void setGradientPoints(GradientLayer& layer, Point start, Point end, V2LayerClass layerClass);
};

}  // namespace zorvik

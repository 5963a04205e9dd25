#include "platform/layers/layer_state.h"

#include <algorithm>
#include <cstring>

namespace zorvik {

void LayerContents::normalise() {
    // An empty pointer is no contents at all, so "nothing" has one representation.
    if (const auto* image = std::get_if<ImageRef>(&value_); image && !*image) value_ = std::monostate{};
    if (const auto* surface = std::get_if<SurfaceRef>(&value_); surface && !*surface) value_ = std::monostate{};
}

const void* LayerContents::identity() const {
    if (const auto* image = std::get_if<ImageRef>(&value_)) return image->get();
    if (const auto* surface = std::get_if<SurfaceRef>(&value_)) return surface->get();
    return nullptr;
}

CompositingFilter compositingFilterNamed(const char* name) {
    if (name == nullptr) return CompositingFilter::none;
    if (std::strcmp(name, "plusL") == 0) return CompositingFilter::plusL;
    if (std::strcmp(name, "multiplyBlendMode") == 0) return CompositingFilter::multiplyBlendMode;
    return CompositingFilter::none;
}

const char* compositingFilterName(CompositingFilter filter) {
    switch (filter) {
        case CompositingFilter::plusL: return "plusL";
        case CompositingFilter::multiplyBlendMode: return "multiplyBlendMode";
        case CompositingFilter::none: break;
    }
    return "";
}

Point anchorInBounds(const LayerState& s) {
    return {s.bounds.x + s.anchorPoint.x * s.bounds.width, s.bounds.y + s.anchorPoint.y * s.bounds.height};
}

Transform3D layerToSuperlayer(const LayerState& s) {
    Point anchor = anchorInBounds(s);
    Transform3D m = Transform3D::translation(-anchor.x, -anchor.y);
    if (!s.transform.isIdentity()) m = Transform3D::concat(m, s.transform);
    return Transform3D::concat(m, Transform3D::translation(s.position.x, s.position.y));
}

Transform3D sublayersToLayer(const LayerState& s) {
    Transform3D m;
    if (!s.sublayerTransform.isIdentity()) {
        Point anchor = anchorInBounds(s);
        m = Transform3D::concat(Transform3D::translation(-anchor.x, -anchor.y), s.sublayerTransform);
        m = Transform3D::concat(m, Transform3D::translation(anchor.x, anchor.y));
    }
    if (s.geometryFlipped) {
        // y -> minY + maxY - y: the sublayers' y axis runs the other way within the bounds.
        Transform3D flip = Transform3D::scale(1, -1);
        flip.m42 = 2 * s.bounds.y + s.bounds.height;
        m = Transform3D::concat(m, flip);
    }
    return m;
}

Rect frameOf(const LayerState& s) {
    Transform3D m = layerToSuperlayer(s);
    return mappedBoundingBox(s.bounds, [&](Point p) { return m.apply(p); });
}

}  // namespace zorvik

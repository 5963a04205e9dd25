#include "platform/layers/opaque_culling.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/surface.h"
#include "platform/layers/texel_layout.h"

namespace zorvik {

bool contentsOpaque(const LayerState& s) {
    if (const auto* image = s.contents.image()) {
        auto layout = texelLayoutOf(**image);
        if (!layout || *layout == TexelLayout::alphaOnly) return false;
        return s.opaque || *layout == TexelLayout::opaque || *layout == TexelLayout::gray;
    }
    if (const auto* surface = s.contents.surface()) return s.opaque || (*surface)->isOpaque();
    return false;
}

PixelRect interiorBox(const Rect& rect, const Transform3D& m) {
    if (m.m12 != 0 || m.m21 != 0 || m.m14 != 0 || m.m24 != 0 || m.m44 != 1) return {};
    double xs[2] = {rect.minX() * m.m11 + m.m41, rect.maxX() * m.m11 + m.m41};
    double ys[2] = {rect.minY() * m.m22 + m.m42, rect.maxY() * m.m22 + m.m42};
    auto snap = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
    double x0 = snap(std::min(xs[0], xs[1])), x1 = snap(std::max(xs[0], xs[1]));
    double y0 = snap(std::min(ys[0], ys[1])), y1 = snap(std::max(ys[0], ys[1]));
    if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return {};
    constexpr double limit = 1 << 28;
    auto toInt = [&](double v) { return static_cast<int>(std::clamp(v, -limit, limit)); };
    PixelRect box{toInt(std::ceil(x0)), toInt(std::ceil(y0)), toInt(std::floor(x1)), toInt(std::floor(y1))};
    return box.isEmpty() ? PixelRect{} : box;
}

std::optional<PixelRect> clipInterior(const ClipRegion& clip) {
    PixelRect box = clip.bounds;
    auto snap = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
    for (int i = 0; i < clip.planeCount; ++i) {
        const double* p = clip.planes[i];
        // a x + b y + c >= 0 with (a, b) a unit axis: a pixel is whole when its centre lies
        // half a pixel inside the edge.
        if (std::fabs(std::fabs(p[0]) - 1) < 1e-9 && std::fabs(p[1]) < 1e-9) {
            double edge = snap(-p[2] / p[0]);
            if (p[0] > 0)
                box.x0 = std::max(box.x0, static_cast<int>(std::ceil(edge)));
            else
                box.x1 = std::min(box.x1, static_cast<int>(std::floor(edge)));
        } else if (std::fabs(std::fabs(p[1]) - 1) < 1e-9 && std::fabs(p[0]) < 1e-9) {
            double edge = snap(-p[2] / p[1]);
            if (p[1] > 0)
                box.y0 = std::max(box.y0, static_cast<int>(std::ceil(edge)));
            else
                box.y1 = std::min(box.y1, static_cast<int>(std::floor(edge)));
        } else {
            return std::nullopt;
        }
    }
    return box.isEmpty() ? PixelRect{} : box;
}

bool oneTexelPerPixel(const Rect& rect, const Transform3D& m, int textureWidth, int textureHeight) {
    const PixelRect box = interiorBox(rect, m);
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    return !box.isEmpty() && box.width() == textureWidth && box.height() == textureHeight &&
           near(std::fabs(rect.width * m.m11), textureWidth) && near(std::fabs(rect.height * m.m22), textureHeight);
}

bool OpaqueCulling::covered(const PixelRect& area) const {
    if (area.isEmpty()) return false;
    for (const PixelRect& c : covers_)
        if (c.intersected(area) == area) return true;
    return false;
}

int OpaqueCulling::run(const RenderTree& tree, bool enabled) {
    // Walks the frame from the top of the painting order down, keeping a few of the largest
    // opaque areas met so far. Only what is painted straight into the target takes part; a
    // group's members paint into its offscreen image (the group as a whole may still be hidden).
    constexpr std::size_t maxCovers = 8;
    const auto& nodes = tree.nodes;
    culled_.assign(nodes.size(), Cull::none);
    inGroup_.assign(nodes.size(), 0);
    covers_.clear();
    if (!enabled) return 0;
    int count = 0;
    int groupUntil = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        inGroup_[i] = static_cast<int>(i) < groupUntil;
        if (nodes[i].group != GroupKind::none) groupUntil = std::max(groupUntil, nodes[i].end);
    }
    for (std::size_t i = nodes.size(); i-- > 0;) {
        const RenderNode& n = nodes[i];
        if (inGroup_[i] || n.inMask) continue;
        if (n.group != GroupKind::none) {
            if (covered(n.subtree)) culled_[i] = Cull::subtree, ++count;
            continue;
        }
        if (covered(n.own)) {
            culled_[i] = Cull::own;
            ++count;
            continue;
        }
        const LayerState& s = n.state;
        if (n.alpha != 1 || s.compositingFilter != CompositingFilter::none) continue;
        PixelRect cover;
        if (s.backgroundColor.alpha >= 1) cover = interiorBox(s.bounds, n.toPixels);
        if (contentsOpaque(s)) {
            int w, h;
            contentsPixelSize(s.contents, w, h);
            PixelRect box = interiorBox(contentsRect(s, w, h), n.toPixels);
            if (box.area() > cover.area()) cover = box;
        }
        if (cover.isEmpty()) continue;
        auto clip = clipInterior(tree.clips[static_cast<std::size_t>(n.clipIndex)]);
        if (!clip) continue;
        cover = cover.intersected(*clip).intersected({0, 0, tree.width, tree.height});
        if (cover.isEmpty()) continue;
        if (covers_.size() < maxCovers) {
            covers_.push_back(cover);
        } else {
            auto smallest =
                std::min_element(covers_.begin(), covers_.end(),
                                 [](const PixelRect& a, const PixelRect& b) { return a.area() < b.area(); });
            if (smallest->area() < cover.area()) *smallest = cover;
        }
    }
    return count;
}

}  // namespace zorvik

#include "platform/layers/render_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/gpu/surface.h"
#include "platform/layers/shape_raster.h"

namespace zorvik {

namespace {

// A hash of the values that decide a node's pixels, taken eight bytes at a time (a multiply and
// a shift per word: the tree is hashed node by node on every walked frame).
class Hasher {
public:
    template <typename T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        std::size_t i = 0;
        for (; i + 8 <= sizeof(T); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        if (i < sizeof(T)) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof(T) - i);
            mix(word ^ (std::uint64_t(sizeof(T) - i) << 56));
        }
    }
    void add(double value) {
        value += 0.0;  // -0 and 0 draw alike
        std::uint64_t word;
        std::memcpy(&word, &value, 8);
        mix(word);
    }
    void add(const Point& p) { add(p.x), add(p.y); }
    void add(const Rect& r) { add(r.x), add(r.y), add(r.width), add(r.height); }
    void add(const Color& c) { add(c.red), add(c.green), add(c.blue), add(c.alpha); }
    void add(const Transform3D& t) {
        for (int i = 0; i < 16; ++i) add((&t.m11)[i]);
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(std::uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t hash_ = 1469598103934665603ull;
};

constexpr int unbounded = 1 << 28;

bool drawsGradient(const LayerState& s) {
    return s.kind == LayerKind::gradient && (s.gradientColors[0].alpha > 0 || s.gradientColors[1].alpha > 0);
}

// How many separate drawings a layer's own picture takes (background, gradient, contents, path).
int ownDrawingCount(const LayerState& s) {
    bool shape = s.kind == LayerKind::shape && s.path;
    return int(s.backgroundColor.alpha > 0) + int(drawsGradient(s)) + int(!s.contents.empty()) + int(shape);
}

}  // namespace

PixelRect pixelBox(const Rect& rect, const Transform3D& toPixels) {
    bool behindEye = false;
    MappedExtent box = mappedExtent(rect, [&](Point p) {
        double h[4];
        toPixels.applyHomogeneous(p.x, p.y, h);
        behindEye = behindEye || !(h[3] > 0);
        return Point{h[0] / h[3], h[1] / h[3]};
    });
    if (behindEye) return {-unbounded, -unbounded, unbounded, unbounded};
    double minX = box.minX, minY = box.minY, maxX = box.maxX, maxY = box.maxY;
    if (!(std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY))) return {};
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -double(unbounded), double(unbounded))); };
    return {clampInt(std::floor(minX)), clampInt(std::floor(minY)), clampInt(std::ceil(maxX)),
            clampInt(std::ceil(maxY))};
}

void contentsPixelSize(const LayerContents& contents, int& width, int& height) {
    width = height = 0;
    if (const auto* image = contents.image()) {
        width = (*image)->width();
        height = (*image)->height();
    } else if (const auto* surface = contents.surface()) {
        width = (*surface)->width();
        height = (*surface)->height();
    }
}

std::uint64_t contentsId(const LayerContents& contents) {
    if (const auto* image = contents.image()) return (*image)->id();
    if (const auto* surface = contents.surface()) return (*surface)->id();
    return 0;
}

std::uint64_t contentsPicture(const LayerContents& contents) {
    const auto* surface = contents.surface();
    if (!surface) return contentsId(contents);
    Hasher h;
    h.add((*surface)->id());
    h.add((*surface)->redraws());
    return h.value();
}

Rect contentsRect(const LayerState& s, int pixelWidth, int pixelHeight) {
    const Rect& b = s.bounds;
    if (s.contentsGravity != ContentsGravity::resizeAspectFill || pixelWidth <= 0 || pixelHeight <= 0) return b;
    // Fill the bounds keeping the aspect ratio; the overflow is cut only by masksToBounds.
    double scale = std::max(std::fabs(b.width) / pixelWidth, std::fabs(b.height) / pixelHeight);
    double w = pixelWidth * scale, h = pixelHeight * scale;
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

int RenderTree::clipWithBounds(int clipIndex, const LayerState& s, const Transform3D& toPixels) {
    ClipRegion clip = clips[static_cast<std::size_t>(clipIndex)];
    const Rect& b = s.bounds;
    Point corners[4];
    Point quad[4] = {{b.minX(), b.minY()}, {b.maxX(), b.minY()}, {b.maxX(), b.maxY()}, {b.minX(), b.maxY()}};
    double cx = 0, cy = 0;
    for (int i = 0; i < 4; ++i) {
        double h[4];
        toPixels.applyHomogeneous(quad[i].x, quad[i].y, h);
        if (!(h[3] > 0)) {
            clips.push_back(clip);  // a clip behind the eye: keep the outer clip only
            return static_cast<int>(clips.size() - 1);
        }
        corners[i] = {h[0] / h[3], h[1] / h[3]};
        cx += corners[i].x / 4;
        cy += corners[i].y / 4;
    }
    clip.bounds = clip.bounds.intersected(pixelBox(b, toPixels));
    for (int i = 0; i < 4; ++i) {
        Point a = corners[i], e = corners[(i + 1) % 4];
        double nx = -(e.y - a.y), ny = e.x - a.x, length = std::hypot(nx, ny);
        if (!(length > 1e-12)) {
            clip.bounds = {};  // a degenerate quad shows nothing
            break;
        }
        nx /= length;
        ny /= length;
        double c = -(nx * a.x + ny * a.y);
        if (nx * cx + ny * cy + c < 0) nx = -nx, ny = -ny, c = -c;
        // An axis-aligned edge on a whole pixel cuts exactly where the bounding box does (a
        // plane fades over the pixel about its centre, so it gives whole pixels there): it
        // narrows the box instead, and the drawings it clips keep their plain, unmasked path.
        if (const bool vertical = std::abs(ny) < 1e-9; vertical || std::abs(nx) < 1e-9) {
            const double at = vertical ? -c / nx : -c / ny;
            const double whole = std::round(at);
            if (std::abs(at - whole) < 1e-4 && std::abs(whole) < unbounded) {
                const int edge = static_cast<int>(whole);
                PixelRect side{-unbounded, -unbounded, unbounded, unbounded};
                if (vertical && nx > 0) side.x0 = edge;
                if (vertical && nx < 0) side.x1 = edge;
                if (!vertical && ny > 0) side.y0 = edge;
                if (!vertical && ny < 0) side.y1 = edge;
                clip.bounds = clip.bounds.intersected(side);
                continue;
            }
        }
        // Beyond the limit the extra planes are dropped (the bounding box still holds).
        if (clip.planeCount < ClipRegion::maxPlanes) {
            double* plane = clip.planes[clip.planeCount++];
            plane[0] = nx, plane[1] = ny, plane[2] = c;
        }
    }
    clips.push_back(clip);
    return static_cast<int>(clips.size() - 1);
}

PixelRect RenderTree::footprint(const RenderNode& n) const {
    const LayerState& s = n.state;
    PixelRect box;
    if (s.backgroundColor.alpha > 0 || drawsGradient(s)) box = box.united(pixelBox(s.bounds, n.toPixels));
    if (!s.contents.empty()) {
        int w, h;
        contentsPixelSize(s.contents, w, h);
        box = box.united(pixelBox(contentsRect(s, w, h), n.toPixels));
    }
    if (s.kind == LayerKind::shape) {
        // Exactly the quad the raster is drawn on, antialiasing margin included.
        ShapeRaster raster = shapeRasterGeometry(s, shapeRasterScale(n.toPixels), maxShapeRasterSide);
        if (raster.width > 0 && raster.height > 0)
            box = box.united(pixelBox({raster.origin.x, raster.origin.y, raster.width / raster.scale,
                                       raster.height / raster.scale},
                                      n.toPixels));
    }
    PixelRect target{0, 0, width, height};
    return box.intersected(clips[static_cast<std::size_t>(n.clipIndex)].bounds).intersected(target);
}

PixelRect RenderTree::varyingFootprint(const RenderNode& n) const {
    const LayerState& s = n.state;
    int w, h;
    contentsPixelSize(s.contents, w, h);
    if (!s.varyingContentsRect || w <= 0 || h <= 0) return n.own;
    PixelRect v = s.varyingContentsRect->intersected({0, 0, w, h});
    if (v.isEmpty()) return {};
    // A pixel is filtered from the texels about its centre: those within one of the rectangle
    // take part in it.
    v = {v.x0 - 1, v.y0 - 1, v.x1 + 1, v.y1 + 1};
    // Contents rows run from the rectangle's minY when upright, else from its maxY (as drawn).
    const Rect c = contentsRect(s, w, h);
    const double sx = c.width / w, sy = c.height / h;
    const double y0 = n.upright ? c.minY() + v.y0 * sy : c.maxY() - v.y1 * sy;
    const Rect part{c.minX() + v.x0 * sx, y0, v.width() * sx, v.height() * sy};
    return pixelBox(part, n.toPixels).intersected(n.own);
}

std::uint64_t RenderTree::signatureOf(const RenderNode& n) const {
    const LayerState& s = n.state;
    Hasher h;
    h.add(s.kind);
    h.add(n.group);
    h.add(n.inMask);
    h.add(n.upright);
    h.add(n.alpha);
    h.add(n.groupAlpha);
    h.add(n.toPixels);
    const ClipRegion& clip = clips[static_cast<std::size_t>(n.clipIndex)];
    h.add(clip.planeCount);
    for (int i = 0; i < clip.planeCount; ++i) h.add(clip.planes[i][0]), h.add(clip.planes[i][1]), h.add(clip.planes[i][2]);
    h.add(clip.bounds);
    h.add(s.bounds);
    h.add(s.backgroundColor);
    h.add(s.compositingFilter);
    // Contents that vary only within a rectangle are told apart by contentsSignature, so that
    // a change of them alone repaints that part; a group repaints its whole subtree anyway.
    if (s.varyingContentsRect && n.group == GroupKind::none) h.add(*s.varyingContentsRect);
    else h.add(contentsPicture(s.contents));
    if (const auto* surface = s.contents.surface()) h.add((*surface)->isOpaque());
    int w, hgt;
    contentsPixelSize(s.contents, w, hgt);
    h.add(w);
    h.add(hgt);
    h.add(s.contentsGravity);
    h.add(s.minificationFilter);
    h.add(s.magnificationFilter);
    h.add(s.opaque);
    if (s.kind == LayerKind::shape) {
        h.add(s.path ? s.path->hash() : 0);
        h.add(s.fillColor);
        h.add(s.strokeColor);
        h.add(s.lineWidth);
        h.add(s.lineCap);
    }
    if (s.kind == LayerKind::gradient) {
        h.add(s.gradientColors[0]);
        h.add(s.gradientColors[1]);
        h.add(s.startPoint);
        h.add(s.endPoint);
    }
    if (n.maskBegin < n.maskEnd) h.add(nodes[static_cast<std::size_t>(n.maskBegin)].layerId);
    return h.value();
}

void RenderTree::build(const Layer& root, double hostTime, int targetWidth, int targetHeight) {
    nodes.clear();
    clips.clear();
    width = targetWidth;
    height = targetHeight;
    animated = false;
    ClipRegion all;
    all.bounds = {0, 0, width, height};
    clips.push_back(all);
    // Target space runs upwards; pixel rows run downwards from the top.
    Transform3D targetToPixels = Transform3D::scale(1, -1);
    targetToPixels.m42 = height;
    visit(root, hostTime, targetToPixels, 0, 1, false, false);
}

void RenderTree::visit(const Layer& layer, double parentTime, const Transform3D& parentToPixels, int clipIndex,
                       double inheritedAlpha, bool flipped, bool inMask) {
    double local = (parentTime - layer.beginTime()) * layer.speed() + layer.timeOffset();
    std::size_t index = nodes.size();
    nodes.emplace_back();
    RenderNode* n = &nodes.back();
    n->layer = &layer;
    n->layerId = layer.id();
    layer.presentAtLocalTime(local, n->state);
    animated = animated || layer.hasAnimations();
    if (n->state.hidden || !(n->state.opacity > 0)) {
        nodes.pop_back();
        return;
    }
    n->toPixels = Transform3D::concat(layerToSuperlayer(n->state), parentToPixels);
    n->inMask = inMask;
    n->upright = flipped;
    int ownClip = n->state.masksToBounds ? clipWithBounds(clipIndex, n->state, n->toPixels) : clipIndex;
    if (clips[static_cast<std::size_t>(ownClip)].bounds.isEmpty()) {
        nodes.pop_back();
        return;
    }
    n->clipIndex = ownClip;
    const LayerState& s = n->state;
    // Group opacity and a compositing filter act on the layer's whole picture: flattened first
    // when it is made of more than one drawing (sublayers, or its own background, gradient,
    // contents and path over each other).
    bool severalDrawings = !layer.sublayers().empty() || ownDrawingCount(s) > 1;
    if (layer.mask()) n->group = GroupKind::mask;
    else if (severalDrawings && ((s.allowsGroupOpacity && s.opacity < 1) || s.compositingFilter != CompositingFilter::none))
        n->group = GroupKind::flatten;
    double opacityHere = inheritedAlpha * s.opacity;
    n->alpha = n->group == GroupKind::none ? opacityHere : 1;
    n->groupAlpha = opacityHere;
    n->own = footprint(*n);
    Transform3D toPixels = n->toPixels;
    Transform3D childToPixels = Transform3D::concat(sublayersToLayer(s), toPixels);
    bool childFlipped = flipped != s.geometryFlipped;
    double childAlpha = n->group == GroupKind::none ? opacityHere : 1;

    int maskBegin = static_cast<int>(nodes.size());
    if (layer.mask()) visit(*layer.mask(), local, toPixels, ownClip, 1, flipped, true);
    int maskEnd = static_cast<int>(nodes.size());
    for (const LayerRef& sublayer : layer.sublayers())
        visit(*sublayer, local, childToPixels, ownClip, childAlpha, childFlipped, inMask);

    n = &nodes[index];  // the vector may have grown
    n->maskBegin = maskBegin;
    n->maskEnd = maskEnd;
    n->end = static_cast<int>(nodes.size());
    PixelRect subtree = n->own;
    for (int child = maskEnd; child < n->end; child = nodes[static_cast<std::size_t>(child)].end)
        subtree = subtree.united(nodes[static_cast<std::size_t>(child)].subtree);
    if (n->group == GroupKind::mask)
        subtree = maskBegin < maskEnd ? subtree.intersected(nodes[static_cast<std::size_t>(maskBegin)].subtree)
                                      : PixelRect{};
    n->subtree = subtree;
    n->signature = signatureOf(*n);
    const bool varies = n->state.varyingContentsRect && n->group == GroupKind::none;
    n->contentsSignature = varies ? contentsPicture(n->state.contents) : 0;
    n->varying = varies ? varyingFootprint(*n) : n->own;
}

}  // namespace zorvik

/*
 * Paints render nodes into a BGRA8 premultiplied target with pixman, in the order the caller
 * drives. beginTarget() takes the next target and keeps the previous one so missed damage can be
 * copied across; beginFrame() wraps the target in a pixman image; beginRect() starts each
 * repainted rectangle with a one-pass stack; beginOffscreen() and endOffscreen() push and pop
 * group passes whose images drawGroup() then composites and returns to a pool. fill(), gradient(),
 * shape() and contents() all go through drawQuad(), which builds a coverage mask from spans and
 * clip, picks a source and composites, handing filtered affine OVER draws of images to
 * drawImageRows(). endFrame() drops the frame's state and lets cached pixels and pooled offscreen
 * images that stayed idle go.
 */
#include "platform/layers/cpu/painter.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gpu/surface.h"
#include "platform/layers/cpu/image_reach.h"
#include "platform/layers/cpu/image_rows.h"
#include "platform/layers/shape_raster.h"

namespace zorvik {

namespace {

// Cached pixels and offscreen images unused for this many frames are released.
constexpr std::uint64_t idleFramesBeforeRelease = 240;
// Pooled offscreen images are let go after fewer idle frames than cached pixels.
constexpr std::uint64_t idleFramesBeforeOffscreenRelease = 180;

// Clamps to [0, 1], then rounds to nearest: 0.5 gives 127.5, which lround makes 128.
std::uint8_t unitByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// A straight colour times an alpha, premultiplied, as pixman's a8r8g8b8.
std::uint32_t premultipliedPixel(const Color& c, double alpha) {
    // Each colour channel is multiplied by the clamped alpha and rounded on its own: red 1 at
    // alpha 0.5 gives alpha byte 128 and red byte 128.
    const double a = std::clamp(c.alpha * alpha, 0.0, 1.0);
    return std::uint32_t(unitByte(a)) << 24 | std::uint32_t(unitByte(c.red * a)) << 16 |
           std::uint32_t(unitByte(c.green * a)) << 8 | unitByte(c.blue * a);
}

PixmanImage solidImage(std::uint32_t argb) {
    // pixman keeps the top byte of each 16-bit channel: code * 257 gives back the code.
    auto channel = [&](int shift) { return static_cast<std::uint16_t>(((argb >> shift) & 0xff) * 257); };
    // pixman_color_t takes red, green, blue, alpha, which sit at bits 16, 8, 0 and 24 of the
    // a8r8g8b8 word.
    pixman_color_t color{channel(16), channel(8), channel(0), channel(24)};
    return PixmanImage(pixman_image_create_solid_fill(&color));
}

// Any filter without its own case composites with OVER.
pixman_op_t operatorFor(CompositingFilter filter) {
    switch (filter) {
        case CompositingFilter::plusL:
            return PIXMAN_OP_ADD;
        case CompositingFilter::multiplyBlendMode:
            return PIXMAN_OP_MULTIPLY;
        case CompositingFilter::none:
            break;
    }
    return PIXMAN_OP_OVER;
}

}  // namespace

CpuPainter::CpuPainter(ColorSpace outputSpace)
    : outputSpace_(outputSpace),
      fromSRGB_(ColorConversion::between(ColorSpace::sRGB(), outputSpace)),
      cache_(std::move(outputSpace)) {}

CpuPainter::~CpuPainter() = default;

std::optional<TargetDamage::Key> CpuPainter::beginTarget(bool) {
    // The caller has chosen the target: it is brought up to date, changed frame or not.
    previous_ = std::exchange(target_, next_);
    // The key is the buffer's address and stride, so the damage history is kept per target buffer.
    return TargetDamage::Key{target_.pixels, target_.stride};
}

// Drawing into the same buffer as last time needs no copy: it already holds the previous frame.
bool CpuPainter::copiesFromLastTarget() const {
    return previous_.pixels != nullptr && previous_.pixels != target_.pixels;
}

void CpuPainter::copyFromLastTarget(const PixelRect& rect) {
    copyRect(previous_, target_, rect);
}

// frame_ goes up on every frame, so cached node contents and idle counts from earlier frames never
// match the current one.
void CpuPainter::beginFrame(const RenderTree& tree, const std::vector<PixelRect>&, bool) {
    tree_ = &tree;
    counters_ = {};
    ++frame_;
    auto* bits = reinterpret_cast<std::uint32_t*>(target_.pixels);
    targetImage_ = PixmanImage(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, target_.width, target_.height, bits, target_.stride));
    // Grown only, never shrunk: entries are indexed by node position and tell stale from fresh by
    // their frame.
    if (nodeContents_.size() < tree.nodes.size()) nodeContents_.resize(tree.nodes.size());
}

void CpuPainter::endFrame(FrameStats& stats) {
    stack_.clear();
    targetImage_ = PixmanImage();
    tree_ = nullptr;
    stats.drawCalls = counters_.drawCalls;
    stats.unreadableSurfaces = counters_.unreadableSurfaces;
    // Looking for idle entries walks every cached image and shape: not on every frame.
    constexpr std::uint64_t framesBetweenTrims = CpuImageCache::idleShapeFrames;
    // A trim runs every idleShapeFrames frames, or sooner when the cache is over budget.
    if (frame_ % framesBetweenTrims == 0 || cache_.overBudget()) cache_.trim(frame_, idleFramesBeforeRelease);
    // Only pooled offscreens are dropped; those still in use stay.
    std::erase_if(pool_, [&](const auto& o) { return frame_ > o->lastUsed + idleFramesBeforeOffscreenRelease; });
}

bool CpuPainter::opaquePixels(const ImageRef& image) {
    // The cache looks once.
    return cache_.image(image, false, frame_).opaqueBytes;
}

// The base pass draws straight into the target, so its origin is (0, 0) and the scissor is the
// repainted rectangle.
void CpuPainter::beginRect(const PixelRect& rect, bool clear) {
    stack_.assign(1, Pass{nullptr, targetImage_.get(), reinterpret_cast<std::uint32_t*>(target_.pixels), target_.stride,
                          rect, 0, 0});
    if (clear) clearArea(rect);
}

std::size_t CpuPainter::offscreenByteCount() const {
    std::size_t bytes = 0;
    for (const auto& o : pool_) bytes += o->pixels.size() * 4;
    return bytes;
}

void CpuPainter::clearArea(const PixelRect& area) {
    const Pass& p = stack_.back();
    // pixman_fill counts the stride in 32-bit words, hence bytes / 4; coordinates are made
    // relative to the pass's origin.
    pixman_fill(p.bits, p.stride / 4, 32, area.x0 - p.originX, area.y0 - p.originY, area.width(), area.height(), 0);
}

// The pass's origin is the box's corner, so target coordinates minus the origin address the
// offscreen; the area is cleared because a pooled offscreen still holds old pixels.
void CpuPainter::beginOffscreen(const PixelRect& box, const PixelRect& area) {
    Offscreen* o = takeOffscreen(box);
    stack_.push_back(Pass{o, o->image.get(), o->pixels.data(), o->width * 4, area, box.x0, box.y0});
    clearArea(area);
}

// ended_ works as a stack: drawGroup() takes the mask first if any, then the content, so the
// content's pass must end before the mask's.
void CpuPainter::endOffscreen() {
    ended_.push_back(stack_.back().offscreen);
    stack_.pop_back();
}

void CpuPainter::drawGroup(const RenderNode& n, const PixelRect& area, bool masked) {
    Offscreen* mask = nullptr;
    if (masked) {
        mask = ended_.back();
        ended_.pop_back();
    }
    Offscreen* content = ended_.back();
    ended_.pop_back();
    const PixelRect& box = n.subtree;
    const Pass& p = stack_.back();
    // The area's offset inside the group box, which is also its position in the offscreens: box x0
    // 100 and area x0 130 give sx 30.
    const int sx = area.x0 - box.x0, sy = area.y0 - box.y0;
    PixmanImage alpha;
    pixman_image_t* maskImage = nullptr;
    // A group at full alpha composites with no extra mask.
    if (n.groupAlpha < 1) alpha = solidImage(std::uint32_t(unitByte(n.groupAlpha)) << 24);
    if (mask != nullptr) {
        // The group's alpha goes into the mask's, so one pass multiplies both in.
        if (alpha)
            pixman_image_composite32(PIXMAN_OP_IN, alpha.get(), nullptr, mask->image.get(), 0, 0, 0, 0, sx, sy,
                                     area.width(), area.height());
        maskImage = mask->image.get();
    } else {
        maskImage = alpha.get();
    }
    // A mask offscreen is read at the content's offset; a solid alpha mask ignores its position,
    // so 0 is passed.
    pixman_image_composite32(operatorFor(n.state.compositingFilter), content->image.get(), maskImage, p.image, sx, sy,
                             mask != nullptr ? sx : 0, mask != nullptr ? sy : 0, area.x0 - p.originX,
                             area.y0 - p.originY, area.width(), area.height());
    ++counters_.drawCalls;
    release(content);
    if (mask != nullptr) release(mask);
}

void CpuPainter::fill(const RenderNode& n, CompositingFilter blend) {
    QuadSource solid;
    // The node's alpha is baked into the premultiplied colour, so the quad is drawn with alpha 1.
    solid.color = premultipliedPixel(fromSRGB_.apply(n.state.backgroundColor), n.alpha);
    drawQuad(n, n.state.bounds, solid, 1, blend);
}

void CpuPainter::gradient(const RenderNode& n, CompositingFilter blend) {
    QuadSource gradient;
    gradient.kind = QuadSource::Kind::gradient;
    gradient.node = &n;
    // Here the alpha goes to fillGradient(), which bakes it into the gradient's pixels rather than
    // a mask.
    drawQuad(n, n.state.bounds, gradient, n.alpha, blend);
}

void CpuPainter::shape(const RenderNode& n, CompositingFilter blend) {
    // A null shape draws nothing; the raster is made at a scale taken from toPixels and placed in
    // its own rect.
    if (const auto* shape = cache_.shape(n.state, shapeRasterScale(n.toPixels), frame_)) {
        QuadSource raster;
        raster.kind = QuadSource::Kind::image;
        raster.image = shape->source;
        drawQuad(n, shape->rect, raster, n.alpha, blend);
    }
}

// Returns null and counts the surface when it has no CPU copy. Otherwise width and height are set
// from the surface, and the pixman image is kept in surface_, pointing either at the surface's
// bytes or at converted_, until the next call.
pixman_image_t* CpuPainter::surfaceImage(const RenderNode& n, int& width, int& height) {
    const SurfaceRef& surface = *n.state.contents.surface();
    std::uint8_t* bits = surface->baseAddress();
    if (bits == nullptr) {
        ++counters_.unreadableSurfaces;
        return nullptr;
    }
    width = surface->width();
    height = surface->height();
    const ColorConversion conversion = ColorConversion::between(surface->colorSpace(), outputSpace_);
    if (!conversion.identity) {
        // A surface's pixels change from frame to frame, so they are converted at each draw.
        converted_.assign(bits, bits + surface->allocationSize());
        convertPremultipliedBGRA(converted_.data(), width, height, surface->bytesPerRow(), conversion);
        bits = converted_.data();
    }
    // Opaque contents use x8r8g8b8, so pixman reads every alpha byte as 255.
    surface_ = PixmanImage(pixman_image_create_bits(contentsOpaque(n.state) ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, width,
                                                    height, reinterpret_cast<std::uint32_t*>(bits),
                                                    static_cast<int>(surface->bytesPerRow())));
    return surface_.get();
}

void CpuPainter::contents(const RenderNode& n, CompositingFilter blend) {
    const LayerState& s = n.state;
    QuadSource source;
    source.kind = QuadSource::Kind::image;
    source.upright = n.upright;
    // An image node met again in another rectangle of the frame draws from what it found first.
    NodeContents& known = nodeContents_[static_cast<std::size_t>(&n - tree_->nodes.data())];
    const bool image = s.contents.image() != nullptr;
    // Only cached images are remembered this way; a surface is looked up again for every
    // rectangle.
    if (image && known.frame == frame_) {
        source.image = known.image;
        source.smooth = known.smooth;
        drawQuad(n, known.rect, source, n.alpha, blend);
        return;
    }
    if (image) {
        source.image = cache_.image(*s.contents.image(), contentsOpaque(s), frame_);
    } else if (s.contents.surface()) {
        source.image.image = surfaceImage(n, source.image.width, source.image.height);
    }
    // Nothing to draw: no contents, or a surface without a CPU copy.
    if (source.image.image == nullptr) return;
    const int w = source.image.width, h = source.image.height;
    const Rect rect = contentsRect(s, w, h);
    // Texel for pixel: nearest sampling gives the same result, so no smoothing.
    if (oneTexelPerPixel(rect, n.toPixels, w, h)) {
        source.smooth = false;
    } else {
        // Magnified or minified as a whole: the drawing's pixel box against the image's size.
        const PixelRect box = pixelBox(rect, n.toPixels);
        // For example, a 100 x 100 image drawn into a 150 x 80 box covers 12000 pixels against
        // 10000 texels, so the magnification filter decides.
        const bool magnified = box.area() >= static_cast<long long>(w) * h;
        source.smooth = (magnified ? s.magnificationFilter : s.minificationFilter) == ScalingFilter::linear;
    }
    if (image) known = {frame_, source.image, rect, source.smooth};
    drawQuad(n, rect, source, n.alpha, blend);
    // The surface's pixman image is dropped once drawn, so it does not outlive this draw.
    surface_ = PixmanImage();
}

void CpuPainter::fillGradient(const RenderNode& n, const PixelRect& box, double alpha) {
    const LayerState& s = n.state;
    // The buffer starts transparent: a non-invertible transform, empty bounds or a pixel whose
    // inverse mapping fails stays 0.
    gradient_.assign(static_cast<std::size_t>(box.area()), 0);
    const auto toLayer = Projective::of(n.toPixels).inverted();
    if (!toLayer || !(s.bounds.width != 0 && s.bounds.height != 0)) return;
    const Color from = fromSRGB_.apply(s.gradientColors[0]), to = fromSRGB_.apply(s.gradientColors[1]);
    // t is the pixel's projection onto the start-to-end vector in unit layer coordinates, clamped:
    // start (0, 0), end (1, 0) and u 0.25 give t 0.25; coinciding points give t 0, the first
    // colour.
    const double ax = s.endPoint.x - s.startPoint.x, ay = s.endPoint.y - s.startPoint.y;
    const double lengthSquared = ax * ax + ay * ay;
    std::uint32_t* out = gradient_.data();
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x, ++out) {
            double lx, ly;
            // Pixel centres, as a GL rasterizer samples.
            if (!toLayer->apply(x + 0.5, y + 0.5, lx, ly)) continue;
            const double u = (lx - s.bounds.x) / s.bounds.width, v = (ly - s.bounds.y) / s.bounds.height;
            const double t =
                lengthSquared > 0
                    ? std::clamp(((u - s.startPoint.x) * ax + (v - s.startPoint.y) * ay) / lengthSquared, 0.0, 1.0)
                    : 0.0;
            const Color c{from.red + (to.red - from.red) * t, from.green + (to.green - from.green) * t,
                          from.blue + (to.blue - from.blue) * t, from.alpha + (to.alpha - from.alpha) * t};
            *out = premultipliedPixel(c, alpha);
        }
}

void CpuPainter::drawQuad(const RenderNode& n, const Rect& rect, const QuadSource& source, double alpha,
                          CompositingFilter blend) {
    const Pass& p = stack_.back();
    const ClipRegion& clip = tree_->clips[static_cast<std::size_t>(n.clipIndex)];
    const PixelRect drawn = pixelBox(rect, n.toPixels);
    // The drawing's pixel box is cut to its clip's bounds, the pass's scissor and the target.
    const PixelRect area = drawn.intersected(clip.bounds)
                               .intersected(p.scissor)
                               .intersected({0, 0, tree_->width, tree_->height});
    // A false from compute() means nothing of the drawing lands in the area.
    if (area.isEmpty() || !spans_.compute(rect, n.toPixels, area)) return;
    const PixelRect box = spans_.bounds();

    // Coverage, clip planes and the drawing's alpha meet in one mask (an image's alpha only: a
    // solid colour and a gradient carry theirs in their pixels).
    const double maskAlpha = source.kind == QuadSource::Kind::image ? alpha : 1;
    PixmanImage mask;
    // A mask image only for uneven edges or clip planes; a plain rectangle with alpha under 1
    // takes a solid mask, and one that rounds to 0 draws nothing.
    if (!spans_.rectangular() || clip.planeCount > 0) {
        if (!mask_.build(spans_, clip, maskAlpha, box)) return;
        mask = PixmanImage(pixman_image_create_bits(PIXMAN_a8, box.width(), box.height(),
                                                    reinterpret_cast<std::uint32_t*>(mask_.data()), mask_.stride()));
    } else if (maskAlpha < 1) {
        if (unitByte(maskAlpha) == 0) return;
        mask = solidImage(std::uint32_t(unitByte(maskAlpha)) << 24);
    }

    PixmanImage held;
    pixman_image_t* src = nullptr;
    int srcX = 0, srcY = 0;
    bool copies = false;
    switch (source.kind) {
        case QuadSource::Kind::solid:
            // A fully transparent colour is skipped unless the filter is multiply.
            if (source.color == 0 && blend != CompositingFilter::multiplyBlendMode) return;
            held = solidImage(source.color);
            src = held.get();
            break;
        case QuadSource::Kind::gradient:
            // The gradient fills just the box, so its pixel (0, 0) is the box's corner and srcX,
            // srcY stay 0.
            fillGradient(*source.node, box, alpha);
            held = PixmanImage(pixman_image_create_bits(PIXMAN_a8r8g8b8, box.width(), box.height(), gradient_.data(),
                                                        box.width() * 4));
            src = held.get();
            break;
        case QuadSource::Kind::image: {
            // Target pixels -> layer -> image pixels, counted from a corner that depends on the
            // drawing alone (its pixel box on the target), never on the part being repainted:
            // every repaint then samples the very points a full redraw samples.
            const auto toLayer = Projective::of(n.toPixels).inverted();
            if (!toLayer) return;
            PixelRect anchor = drawn.intersected({0, 0, tree_->width, tree_->height});
            if (anchor.isEmpty()) anchor = box;
            const double w = source.image.width, h = source.image.height;
            Projective toImage;
            // Maps the layer rect onto the image's pixels; when not upright y is flipped, so
            // rect.y maps to h and rect.y + rect.height to 0.
            toImage.m[0][0] = w / rect.width;
            toImage.m[0][2] = -rect.x * w / rect.width;
            toImage.m[1][1] = (source.upright ? h : -h) / rect.height;
            toImage.m[1][2] = source.upright ? -rect.y * h / rect.height : (rect.y + rect.height) * h / rect.height;
            // Takes pixel coordinates counted from the anchor's corner to image pixels; srcX and
            // srcY then place the box within the anchor.
            const Projective map = toImage.after(*toLayer).after(Projective::translation(anchor.x0, anchor.y0));
            src = source.image.image;
            srcX = box.x0 - anchor.x0;
            srcY = box.y0 - anchor.y0;
            int tx, ty;
            // A whole-pixel shift samples texels exactly: no transform, nearest filter, only an
            // offset.
            if (map.isIntegerTranslation(tx, ty)) {
                pixman_image_set_transform(src, nullptr);
                pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
                srcX += tx;
                srcY += ty;
                // Only images whose stored bytes are all opaque may be copied instead of blended.
                copies = source.image.opaqueBytes;
            } else {
                // Turned or scaled, filtered and laid OVER: rows of our own, many times faster
                // than pixman's general path, which is where it would take these.
                if (source.smooth && operatorFor(blend) == PIXMAN_OP_OVER) {
                    const bool masked = !spans_.rectangular() || clip.planeCount > 0;  // the mask was built above
                    // With a mask built, the alpha is already inside it, so the rows take 255. A
                    // false return falls back to pixman below.
                    if (drawImageRows(p, source.image, map, anchor, box, masked, masked ? 255 : unitByte(maskAlpha))) {
                        ++counters_.drawCalls;
                        return;
                    }
                }
                // pixman truncates a bilinear sample's position to 1/128 of a pixel; half a step
                // more makes that a rounding, as the GL sampler's is.
                constexpr double halfWeightStep = 1.0 / 256;
                const Projective sampled =
                    source.smooth ? Projective::translation(halfWeightStep, halfWeightStep).after(map) : map;
                pixman_transform_t transform;
                // A transform pixman cannot hold draws nothing.
                if (!sampled.toPixman(transform, anchor.width(), anchor.height())) return;
                pixman_image_set_transform(src, &transform);
                pixman_image_set_filter(src, source.smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr,
                                        0);
            }
            // Reads beyond the edge take the edge's pixel, as the GL sampler's clamp does.
            pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
            break;
        }
    }
    pixman_op_t op = operatorFor(blend);
    // Opaque stored pixels placed texel for pixel replace what lies beneath: a copy.
    if (copies && op == PIXMAN_OP_OVER && !mask) op = PIXMAN_OP_SRC;
    pixman_image_composite32(op, src, mask.get(), p.image, srcX, srcY, 0, 0, box.x0 - p.originX, box.y0 - p.originY,
                             box.width(), box.height());
    // The source image is shared with later draws, so its transform is reset after this one.
    if (source.kind == QuadSource::Kind::image) pixman_image_set_transform(src, nullptr);
    ++counters_.drawCalls;
}

bool CpuPainter::drawImageRows(const Pass& p, const CpuImageCache::Source& source, const Projective& map,
                               const PixelRect& anchor, const PixelRect& box, bool masked, std::uint8_t alpha) {
    pixman_image_t* src = source.image;
    const pixman_format_code_t format = pixman_image_get_format(src);
    // Only affine maps over 32-bit texel formats; anything else goes back to pixman.
    if (!map.isAffine() || (format != PIXMAN_a8r8g8b8 && format != PIXMAN_x8r8g8b8)) return false;
    const CpuImageRows::Image image{pixman_image_get_data(src), pixman_image_get_width(src),
                                    pixman_image_get_height(src), pixman_image_get_stride(src) / 4,
                                    format == PIXMAN_x8r8g8b8};
    // pixman's stride is in bytes; the rows count texels, hence the division by 4.
    if (!image.texels || image.stride < image.width) return false;
    // Positions in 16.16 fixed point from texel (0, 0)'s centre, at target pixel centres counted
    // from the anchor's corner; half a 1/256 step more makes the sampler's truncation a rounding.
    constexpr double rounding = 1.0 / 512, fixed = 65536, limit = 30000;
    const auto at = [&](double x, double y, int axis) {
        // Pixel centres relative to the anchor, mapped to image pixels and shifted by half a texel
        // so positions count from texel (0, 0)'s centre.
        return map.m[axis][0] * (x - anchor.x0 + 0.5) + map.m[axis][1] * (y - anchor.y0 + 0.5) + map.m[axis][2] - 0.5 + rounding;
    };
    // Every position the rows reach, and each step, must fit the fixed point with room to spare.
    for (const int x : {anchor.x0, box.x0, box.x1})
        for (const int y : {box.y0, box.y1})
            if (!(std::abs(at(x, y, 0)) < limit && std::abs(at(x, y, 1)) < limit)) return false;
    // At most 64 texels per target pixel along a row.
    if (!(std::abs(map.m[0][0]) < 64 && std::abs(map.m[1][0]) < 64)) return false;
    CpuImageRows::Row row;
    row.dx = static_cast<std::int32_t>(std::lround(map.m[0][0] * fixed));
    row.dy = static_cast<std::int32_t>(std::lround(map.m[1][0] * fixed));
    row.alpha = alpha;
    const std::ptrdiff_t targetStride = p.stride / 4;
    for (int y = box.y0; y < box.y1; ++y) {
        // A masked drawing's row is trimmed to its spans; pixels outside would get zero coverage
        // anyway.
        const int x0 = masked ? std::max(spans_.x0(y), box.x0) : box.x0;
        const int x1 = masked ? std::min(spans_.x1(y), box.x1) : box.x1;
        if (x0 >= x1) continue;
        // Stepped from the anchor's column, so that a repaint of part of the drawing reads the
        // very positions a full redraw reads.
        const std::int64_t steps = x0 - anchor.x0;
        // The start is floored once at the anchor column, then stepped by the integer dx: with
        // anchor x0 10 and x0 14, four steps are added.
        row.x = static_cast<std::int32_t>(static_cast<std::int64_t>(std::floor(at(anchor.x0, y, 0) * fixed)) + steps * row.dx);
        row.y = static_cast<std::int32_t>(static_cast<std::int64_t>(std::floor(at(anchor.x0, y, 1) * fixed)) + steps * row.dy);
        // The coverage row starts at x0's column in the mask, whose rows are counted from the
        // box's corner.
        row.coverage = masked ? mask_.data() + static_cast<std::ptrdiff_t>(y - box.y0) * mask_.stride() + (x0 - box.x0) : nullptr;
        row.out = p.bits + static_cast<std::ptrdiff_t>(y - p.originY) * targetStride + (x0 - p.originX);
        row.count = x1 - x0;
        // A false from cut() skips the row.
        if (source.reach && !CpuImageRows::cut(*source.reach, image, row)) continue;
        CpuImageRows::over(image, row);
    }
    // Any row the checks above let through has been drawn or skipped, so the draw is done.
    return true;
}

// Takes the smallest pooled offscreen that fits, else makes one rounded up: width 100 becomes 128,
// capped at the target's width unless the box is wider; with a target 120 wide, 100 gives 120 and
// 130 gives 130.
CpuPainter::Offscreen* CpuPainter::takeOffscreen(const PixelRect& box) {
    auto best = pool_.end();
    for (auto it = pool_.begin(); it != pool_.end(); ++it)
        if ((*it)->width >= box.width() && (*it)->height >= box.height() &&
            (best == pool_.end() || (*it)->pixels.size() < (*best)->pixels.size()))
            best = it;
    if (best != pool_.end()) {
        inUse_.push_back(std::move(*best));
        pool_.erase(best);
    } else {
        // Whole 64-pixel steps, so that boxes that grow a little still find it.
        auto roundUp = [](int v, int limit) { return std::min((v + 63) / 64 * 64, std::max(limit, v)); };
        auto o = std::make_unique<Offscreen>();
        o->width = roundUp(box.width(), tree_->width);
        o->height = roundUp(box.height(), tree_->height);
        o->pixels.assign(static_cast<std::size_t>(o->width) * static_cast<std::size_t>(o->height), 0);
        o->image =
            PixmanImage(pixman_image_create_bits(PIXMAN_a8r8g8b8, o->width, o->height, o->pixels.data(), o->width * 4));
        inUse_.push_back(std::move(o));
    }
    // Stamped on every take, so endFrame() measures idleness from the last use.
    inUse_.back()->lastUsed = frame_;
    return inUse_.back().get();
}

// Moves the offscreen back to the pool, where takeOffscreen() may hand it out again.
void CpuPainter::release(Offscreen* offscreen) {
    auto it = std::find_if(inUse_.begin(), inUse_.end(), [&](const auto& o) { return o.get() == offscreen; });
    pool_.push_back(std::move(*it));
    inUse_.erase(it);
}

}  // namespace zorvik

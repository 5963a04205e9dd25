#include "platform/layers/cpu/layer_renderer.h"

#include <algorithm>
#include <stdexcept>

#include "platform/layers/cpu/painter.h"

namespace zorvik {

namespace {

// Damage stays a set of separate rectangles up to this many, so scattered small changes do
// not merge into large areas.
constexpr int maxDamageRects = 32;
// Target buffers remembered at once (a window's double-buffered images, a headless buffer).
constexpr std::size_t maxBuffers = 4;

}  // namespace

CpuLayerRenderer::CpuLayerRenderer(int width, int height, ColorSpace outputSpace)
    : width_(width), height_(height), outputSpace_(std::move(outputSpace)) {
    if (width < 1 || height < 1) throw std::invalid_argument("CPU layer renderer: the target needs a positive size");
    painter_ = std::make_unique<CpuPainter>(outputSpace_);
}

CpuLayerRenderer::~CpuLayerRenderer() = default;

const CpuImageCache& CpuLayerRenderer::imageCache() const {
    return painter_->cache();
}

std::size_t CpuLayerRenderer::offscreenByteCount() const {
    return painter_->offscreenByteCount();
}

std::optional<double> CpuLayerRenderer::nextChangeTime(const Layer& root, double hostTime) {
    return root.nextPacedChangeInTree(hostTime);
}

void CpuLayerRenderer::updateShownSurfaces(const RenderTree& frame) {
    // A surface counts as shown while a visible layer of the last frame presents it, so the
    // zones' pools leave it alone.
    std::vector<const SurfaceRef*> now;
    for (const RenderNode& n : frame.nodes)
        if (const auto* surface = n.state.contents.surface()) now.push_back(surface);
    std::erase_if(shown_, [&](const auto& item) {
        return std::none_of(now.begin(), now.end(), [&](const SurfaceRef* s) { return (*s)->id() == item.first; });
    });
    for (const SurfaceRef* surface : now)
        if (!shown_.count((*surface)->id())) shown_.emplace((*surface)->id(), (*surface)->markShown());
}

std::shared_ptr<const RenderTree> CpuLayerRenderer::prepare(const Layer& root, double hostTime) {
    const bool tracking = damageTracking_;
    if (prepared_ && tracking && preparedTracking_ && !invalidated_ && root.id() == lastRootId_ &&
        root.changeCount() == lastChangeCount_) {
        // Without animations time changes nothing.
        if (!lastAnimated_) return nullptr;
        if (hostTime >= lastTime_ && nextAnimationChange_ && hostTime < *nextAnimationChange_) return nullptr;
    }
    // A tree the drawing side has let go of is built again in place.
    auto free = std::find_if(trees_.begin(), trees_.end(), [](const auto& t) { return t.use_count() == 1; });
    if (free == trees_.end()) {
        trees_.push_back(std::make_shared<RenderTree>());
        free = trees_.end() - 1;
    }
    std::shared_ptr<RenderTree> tree = *free;
    tree->build(root, hostTime, width_, height_);
    prepared_ = true;
    preparedTracking_ = tracking;
    lastRootId_ = root.id();
    lastChangeCount_ = root.changeCount();
    lastTime_ = hostTime;
    lastAnimated_ = tree->animated;
    nextAnimationChange_ = tree->animated ? root.nextChangeInTree(hostTime) : std::nullopt;
    preparedLayers_ = static_cast<int>(tree->nodes.size());
    updateShownSurfaces(*tree);
    // Trees held by nobody but this list beyond a few are not worth keeping.
    constexpr std::size_t keptTrees = 4;
    if (trees_.size() > keptTrees)
        std::erase_if(trees_, [&](const auto& t) { return t.use_count() == 1 && t != tree; });
    return tree;
}

CpuLayerRenderer::Buffer& CpuLayerRenderer::bufferFor(const CpuTarget& target) {
    for (Buffer& b : buffers_)
        if (b.pixels == target.pixels && b.stride == target.stride) return b;
    if (buffers_.size() >= maxBuffers)
        buffers_.erase(std::min_element(buffers_.begin(), buffers_.end(),
                                        [](const Buffer& a, const Buffer& b) { return a.lastDraw < b.lastDraw; }));
    Buffer b;
    b.pixels = target.pixels;
    b.stride = target.stride;
    buffers_.push_back(std::move(b));
    return buffers_.back();
}

CpuLayerRenderer::FrameStats CpuLayerRenderer::draw(const RenderTree& frame, const CpuTarget& target) {
    if (target.pixels == nullptr || target.width != width_ || target.height != height_ || target.stride < width_ * 4 ||
        target.stride % 4 != 0)
        throw std::invalid_argument("CPU layer renderer: the target does not have the renderer's size and layout");
    if (frame.width != width_ || frame.height != height_)
        throw std::invalid_argument("CPU layer renderer: the frame was prepared for another size");
    stats_ = {};
    stats_.treeWalked = true;
    stats_.layers = static_cast<int>(frame.nodes.size());
    if (invalidated_.exchange(false)) {
        damage_.reset();
        for (Buffer& b : buffers_) b.full = true, b.missing.clear();
    }
    const bool tracking = damageTracking_;
    const PixelRect whole{0, 0, width_, height_};
    const bool fullFrame = !damage_.hasPrevious();
    const std::vector<PixelRect>& damage = damage_.update(frame, maxDamageRects);
    if (fullFrame || !tracking ||
        std::any_of(damage.begin(), damage.end(), [&](const PixelRect& r) { return r == whole; }))
        frameDamage_.assign(1, whole);
    else
        frameDamage_ = damage;

    ++draws_;
    Buffer& buffer = bufferFor(target);
    for (Buffer& other : buffers_) {
        if (&other == &buffer || other.full) continue;
        other.missing.insert(other.missing.end(), frameDamage_.begin(), frameDamage_.end());
        mergeRectangles(other.missing, maxDamageRects);
    }
    if (buffer.full || !tracking) {
        paintRects_.assign(1, whole);
    } else {
        paintRects_ = frameDamage_;
        paintRects_.insert(paintRects_.end(), buffer.missing.begin(), buffer.missing.end());
        mergeRectangles(paintRects_, maxDamageRects);
    }
    buffer.full = false;
    buffer.missing.clear();
    buffer.lastDraw = draws_;
    if (paintRects_.empty()) return stats_;

    stats_.full = std::any_of(paintRects_.begin(), paintRects_.end(), [&](const PixelRect& r) { return r == whole; });
    if (stats_.full) paintRects_.assign(1, whole);
    const bool culling = opaqueCulling_;
    stats_.culledLayers = culling_.run(frame, culling);
    CpuPainter::Counters counters;
    painter_->paint(frame, culling_, target, paintRects_, counters, culling);
    painter_->endFrame();
    stats_.drew = true;
    stats_.damageRects = static_cast<int>(paintRects_.size());
    for (const PixelRect& r : paintRects_) stats_.damagedPixels += r.area();
    stats_.drawCalls = counters.drawCalls;
    stats_.offscreenPasses = counters.offscreenPasses;
    stats_.unreadableSurfaces = counters.unreadableSurfaces;
    return stats_;
}

CpuLayerRenderer::FrameStats CpuLayerRenderer::render(const Layer& root, double hostTime) {
    std::shared_ptr<const RenderTree> frame = prepare(root, hostTime);
    if (!frame) {
        stats_ = {};
        stats_.layers = preparedLayers_;
        return stats_;
    }
    if (!own_) own_ = std::make_unique<CpuPixelBuffer>(width_, height_);
    return draw(*frame, own_->target());
}

ImageRef CpuLayerRenderer::readImage() const {
    if (own_) return own_->image(outputSpace_);
    return CpuPixelBuffer(width_, height_).image(outputSpace_);
}

}  // namespace zorvik

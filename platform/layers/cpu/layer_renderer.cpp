#include "platform/layers/cpu/layer_renderer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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
    : width_(width), height_(height), outputSpace_(std::move(outputSpace)), buffers_(maxBuffers, maxDamageRects) {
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

std::shared_ptr<const RenderTree> CpuLayerRenderer::prepare(const Layer& root, double hostTime) {
    const bool tracking = damageTracking_;
    if (tracking && preparedTracking_ && !invalidated_ && signal_.unchanged(root, hostTime)) return nullptr;
    // A tree the drawing side has let go of is built again in place.
    auto free = std::find_if(trees_.begin(), trees_.end(), [](const auto& t) { return t.use_count() == 1; });
    if (free == trees_.end()) {
        trees_.push_back(std::make_shared<RenderTree>());
        free = trees_.end() - 1;
    }
    std::shared_ptr<RenderTree> tree = *free;
    tree->build(root, hostTime, width_, height_);
    preparedTracking_ = tracking;
    signal_.note(root, hostTime, tree->animated);
    preparedLayers_ = static_cast<int>(tree->nodes.size());
    shown_.update(*tree);
    // Trees held by nobody but this list beyond a few are not worth keeping.
    constexpr std::size_t keptTrees = 4;
    if (trees_.size() > keptTrees)
        std::erase_if(trees_, [&](const auto& t) { return t.use_count() == 1 && t != tree; });
    return tree;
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
        buffers_.invalidate();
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

    paintRects_ = buffers_.drawInto({target.pixels, target.stride}, frameDamage_, whole, !tracking);
    const CpuTarget previous = std::exchange(previous_, target);
    if (paintRects_.empty()) return stats_;

    stats_.full = paintRects_.size() == 1 && paintRects_[0] == whole;
    stats_.damageRects = static_cast<int>(paintRects_.size());
    for (const PixelRect& r : paintRects_) stats_.damagedPixels += r.area();
    // What this buffer missed of the frames before is unchanged since the previous frame, which
    // the buffer drawn last holds whole: copied from there, only this frame's damage is composited.
    const bool copies = tracking && previous.pixels != nullptr && previous.pixels != target.pixels &&
                        !(frameDamage_.size() == 1 && frameDamage_[0] == whole);
    if (copies) {
        copyRects_.clear();
        for (const PixelRect& r : paintRects_)
            if (std::none_of(frameDamage_.begin(), frameDamage_.end(), [&](const PixelRect& d) { return d.intersected(r) == r; }))
                copyRects_.push_back(r);
        for (const PixelRect& r : copyRects_) {
            copyRect(previous, target, r);
            stats_.copiedPixels += r.area();
        }
        // Damage inside a copied rectangle is composited over the copy.
        paintRects_ = frameDamage_;
    }
    stats_.drew = true;
    if (paintRects_.empty()) return stats_;
    const bool culling = opaqueCulling_;
    stats_.culledLayers = culling_.run(frame, culling);
    CpuPainter::Counters counters;
    painter_->paint(frame, culling_, target, paintRects_, counters, culling);
    painter_->endFrame();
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

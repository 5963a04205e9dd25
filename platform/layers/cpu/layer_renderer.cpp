/*
 * Turns a layer tree into frames on the main thread and composites them on the drawing side.
 * prepare() skips a frame when the change signal shows nothing moved; otherwise it rebuilds a
 * RenderTree in a slot the drawing side has let go of (a use_count of 1 means only trees_ still
 * holds it). draw() checks the target and frame sizes, hands any pending invalidation to the
 * FrameDriver, points the painter at the target and lets the driver composite. render() chains
 * both into a pixel buffer made on first use.
 */
#include "platform/layers/cpu/layer_renderer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/layers/cpu/painter.h"

namespace zorvik {

namespace {

// Target buffers remembered at once (a window's double-buffered images, a headless buffer).
constexpr std::size_t maxBuffers = 4;

}  // namespace

CpuLayerRenderer::CpuLayerRenderer(int width, int height, ColorSpace outputSpace)
    : width_(width), height_(height), outputSpace_(std::move(outputSpace)), driver_(maxBuffers) {
    // Checked before the painter is made, so a bad size throws without building one.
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
    // The skip needs tracking both now and at the last prepare, so the first frame after tracking
    // is turned back on is always built. invalidated_ is only read here; draw() clears it.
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
    // Noted after the build, so the next prepare() compares against this tree and knows whether it
    // animates.
    signal_.note(root, hostTime, tree->animated);
    preparedLayers_ = static_cast<int>(tree->nodes.size());
    shown_.update(*tree);
    // Trees held by nobody but this list beyond a few are not worth keeping.
    constexpr std::size_t keptTrees = 4;
    // For example, six kept trees of which three are released drop to three; the tree just built
    // is kept, since `tree` holds it too.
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
    // exchange() reads and clears in one step, so an invalidate() arriving during this draw is
    // kept for the next one.
    if (invalidated_.exchange(false)) driver_.invalidate();
    painter_->setTarget(target);
    stats_ = driver_.draw(frame, *painter_, damageTracking_, opaqueCulling_);
    return stats_;
}

CpuLayerRenderer::FrameStats CpuLayerRenderer::render(const Layer& root, double hostTime) {
    std::shared_ptr<const RenderTree> frame = prepare(root, hostTime);
    // No new frame: the stats are zeroed but still report the layer count of the last prepared
    // tree.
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
    // Before the first render() a new buffer of the renderer's size is read instead.
    return CpuPixelBuffer(width_, height_).image(outputSpace_);
}

}  // namespace zorvik

#include "platform/layers/frame_driver.h"

#include <algorithm>

namespace zorvik {

namespace {

// Damage stays a set of separate rectangles up to this many, so scattered small changes do not
// merge into large areas.
constexpr int maxDamageRects = 32;

}  // namespace

FrameDriver::FrameDriver(std::size_t maxTargets) : targets_(maxTargets, maxDamageRects) {}

void FrameDriver::invalidate() {
    damage_.reset();
    targets_.invalidate();
}

FrameStats FrameDriver::draw(const RenderTree& tree, FramePainter& painter, bool damageTracking, bool opaqueCulling) {
    FrameStats stats;
    stats.treeWalked = true;
    stats.layers = static_cast<int>(tree.nodes.size());
    const PixelRect whole{0, 0, tree.width, tree.height};
    const bool full = !damageTracking || !damage_.hasPrevious();
    const std::vector<PixelRect>& damage = damage_.update(tree, maxDamageRects);
    if (full || std::any_of(damage.begin(), damage.end(), [&](const PixelRect& r) { return r == whole; }))
        frameDamage_.assign(1, whole);
    else
        frameDamage_ = damage;

    const std::optional<TargetDamage::Key> target = painter.beginTarget(!frameDamage_.empty());
    if (!target) return stats;
    paint_ = targets_.drawInto(*target, frameDamage_, whole, !damageTracking);
    if (paint_.empty()) return stats;
    stats.full = paint_.size() == 1 && paint_[0] == whole;
    stats.damageRects = static_cast<int>(paint_.size());
    for (const PixelRect& r : paint_) stats.damagedPixels += r.area();
    // What this target missed of the frames before is unchanged since the previous frame, which
    // the target drawn last holds whole: copied from there, only this frame's damage is painted.
    if (damageTracking && !(frameDamage_.size() == 1 && frameDamage_[0] == whole) && painter.copiesFromLastTarget()) {
        for (const PixelRect& r : paint_) {
            if (std::any_of(frameDamage_.begin(), frameDamage_.end(),
                            [&](const PixelRect& d) { return d.intersected(r) == r; }))
                continue;
            painter.copyFromLastTarget(r);
            stats.copiedPixels += r.area();
        }
        // Damage inside a copied rectangle is painted over the copy.
        paint_ = frameDamage_;
    }
    stats.drew = true;
    if (paint_.empty()) return stats;

    stats.culledLayers = culling_.run(tree, opaqueCulling);
    painter.beginFrame(tree, paint_, paint_.size() == 1 && paint_[0] == whole);
    walk_.paint(tree, culling_, painter, paint_, opaqueCulling);
    stats.offscreenPasses = walk_.offscreenPasses();
    painter.endFrame(stats);
    return stats;
}

}  // namespace zorvik

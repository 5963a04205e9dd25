#pragma once

// The frame around the layer walk, written once whichever painter draws: what the frame changed
// since the last one (damage), what the target drawn into lacks of it, what opaque layers hide,
// the target's begin and end around the walk, and the frame's statistics. A backend brings a
// FramePainter (the walk's drawing calls and the target they go to) and nothing else; it never
// sees damage or culling.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/layers/damage_tracker.h"
#include "platform/layers/frame_bookkeeping.h"
#include "platform/layers/layer_walk.h"
#include "platform/layers/opaque_culling.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// What the frame driver asks of a backend: the walk's painter, and the target it paints into.
class FramePainter : public LayerPainter {
public:
    // The target this frame goes to, fixed until the frame ends; nothing leaves every target as it
    // is. `changed`: the frame differs from the last one drawn. A painter that picks its own target
    // (a window's next buffer) takes none for an unchanged frame; one handed its target by the
    // caller brings that one up to date all the same.
    virtual std::optional<TargetDamage::Key> beginTarget(bool changed) = 0;
    // Whether the target drawn before this one (another buffer) holds the latest frame whole, so
    // that what this one missed of the frames before is copied from there rather than painted.
    virtual bool copiesFromLastTarget() const { return false; }
    virtual void copyFromLastTarget(const PixelRect&) {}
    // The walk paints `rects` of the tree next; `wholeTarget`: they are the whole target alone.
    virtual void beginFrame(const RenderTree& tree, const std::vector<PixelRect>& rects, bool wholeTarget) = 0;
    // The walk is over: the painter finishes the frame (submits its work, lets idle resources go)
    // and adds what it counted (draws, unreadable surfaces) to the stats.
    virtual void endFrame(FrameStats& stats) = 0;
};

class FrameDriver {
public:
    // Remembers what each of at most `maxTargets` targets lacks.
    explicit FrameDriver(std::size_t maxTargets);

    // Draws a frame into the painter's target: the whole target at the first frame, after
    // invalidate() or with `damageTracking` off, else what changed since the last frame drawn
    // and what this target missed of the frames before. With `opaqueCulling` off every drawing
    // is painted whole, covered or not (a reference to compare against).
    FrameStats draw(const RenderTree& tree, FramePainter& painter, bool damageTracking, bool opaqueCulling);

    // The next frame repaints every pixel of every target.
    void invalidate();
    // A target that is gone.
    void forgetTarget(const TargetDamage::Key& key) { targets_.forget(key); }
    // Whether a frame was drawn since the start or invalidate(): a frame can be told from it.
    bool hasPrevious() const { return damage_.hasPrevious(); }
    // What the last frame changed against the frame before it (target pixels, top row first), what
    // a present sends; the whole target after a full redraw, empty when nothing changed.
    const std::vector<PixelRect>& frameDamage() const { return frameDamage_; }

private:
    DamageTracker damage_;
    TargetDamage targets_;
    OpaqueCulling culling_;
    LayerWalk walk_;
    std::vector<PixelRect> frameDamage_;
    std::vector<PixelRect> paint_;
};

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <optional>

#include "platform/layers/layer.h"

namespace zorvik {

// When a compositor host draws: knowing whether a frame is due is O(1): a commit was heard, the
// root or its change count moved, or the next change time the animations asked for (paced by
// their preferred frame rates) has come. Main thread, like the layers.
class FramePacing {
public:
    // The tree shown; none shows nothing new (the last frame stays).
    void setRoot(LayerRef root) {
        root_ = std::move(root);
        needsDisplay_ = true;
    }
    const LayerRef& root() const { return root_; }
    // Told of a commit, or of lost pixels: the next tick draws.
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    // Whether a tick at hostTime has a frame to draw.
    bool needsFrame(double hostTime) const {
        if (!root_) return false;
        if (needsDisplay_ || root_->id() != drawnRootId_ || root_->changeCount() != drawnChangeCount_) return true;
        return nextChange_ && hostTime >= *nextChange_;
    }
    // The root as it is now is being drawn.
    void drawing() {
        needsDisplay_ = false;
        drawnRootId_ = root_->id();
        drawnChangeCount_ = root_->changeCount();
    }
    // Asks for the frame at which the drawn tree next presents a new value after hostTime.
    void drawn(double hostTime) { nextChange_ = root_->nextPacedChangeInTree(hostTime); }
    // When the animations next ask for a frame; none when only a write can bring one.
    std::optional<double> nextFrameTime() const { return nextChange_; }

private:
    LayerRef root_;
    bool needsDisplay_ = true;
    std::uint64_t drawnRootId_ = 0;
    std::uint64_t drawnChangeCount_ = 0;
    std::optional<double> nextChange_;
};

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/layers/frame_bookkeeping.h"
#include "platform/layers/layer.h"

namespace zorvik {

// A compositor host as its owner drives it, whatever target it draws into and wherever its pixels
// are composited: it learns of commits, knows in O(1) whether a frame is due (its pacing), draws
// or hands over a due frame on a tick, and says when a frame reached the target and when a frame
// it held back can be drawn. Main thread.
class FrameHost {
public:
    virtual ~FrameHost() = default;

    // The tree shown; none shows nothing new (the last frame stays).
    virtual void setRoot(LayerRef root) = 0;
    virtual const LayerRef& root() const = 0;
    // Told of a commit: the next tick draws.
    virtual void setNeedsDisplay() = 0;
    // The target lost its pixels: the next frame repaints all of them.
    virtual void invalidate() = 0;

    // Whether a tick at hostTime has a frame to draw.
    virtual bool needsFrame(double hostTime) const = 0;
    // When the animations next ask for a frame; none when only a write can bring one.
    virtual std::optional<double> nextFrameTime() const = 0;
    // Whether a due frame would be drawn now without waiting for the target (a window's buffers
    // still on their way to it). A frame held back stays due; onReady says when to try again.
    virtual bool canDrawNow() const { return true; }
    // Draws, or hands over to the host's render thread, the frame at hostTime when one is due
    // (stats.drew: it did); otherwise does nothing at all.
    virtual FrameStats tick(double hostTime) = 0;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Frames drawn or handed over so far, and frames due while the host was busy, not drawn then.
    virtual std::uint64_t framesDrawn() const = 0;
    virtual std::uint64_t framesDropped() const { return 0; }

    // On the main thread once a frame has reached the target, with the rectangles sent (target
    // pixels, top row first; none when nothing changed).
    std::function<void(const std::vector<PixelRect>& rects)> onPresented;
    // On the main queue when a due frame the host held back can be drawn: the owner ticks again.
    std::function<void()> onReady;
};

}  // namespace zorvik

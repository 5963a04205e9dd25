#pragma once

// What a compositor host draws its frames into and how they reach the screen: a few buffers of
// one size, drawn in turn, whose damaged rectangles are presented to a window (MIT-SHM images, an
// EGL window surface) or stay in memory for their owner to read. A new kind of window is a new
// target, never a new host: the CPU host draws any target whose buffers are pixels, the GL host
// any target whose buffers are textures. Buffers keep what was last drawn into them, so a host
// repaints only what each one lacks of the latest frame.
//
// Driven from one thread at a time: the GL host's main thread, or the CPU host's render thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/layers/render_tree.h"

namespace zorvik {

namespace gpu {
class Texture;
}

class PresentTarget {
public:
    // A buffer as its painter draws into it: BGRA8 premultiplied pixels, row 0 the top row, for
    // the pixman painter; a BGRA8 texture for the GL painter. A target has one or the other.
    struct Buffer {
        std::span<std::uint32_t> pixels;
        int stride = 0;  // pixels from one row to the next
        std::shared_ptr<gpu::Texture> texture = nullptr;
    };

    virtual ~PresentTarget() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int bufferCount() const = 0;
    // Whether the buffer acquire() hands out next is free: the window no longer reads it. A host
    // that must not wait (one drawing on the main thread) holds a frame back while it is not.
    virtual bool nextBufferFree() const { return true; }
    // The index of the next buffer in turn (buffers go round), once it may be drawn: a target
    // whose window reads its memory waits here; a texture's readers are ordered by the device.
    virtual int acquire() = 0;
    // As acquire(), for a host that draws another's frames into this target too: none once
    // `seconds` pass without a buffer to draw (a compositor slow to call back), and none at once
    // while the window has stopped taking frames (a compositor that no longer calls back for a
    // hidden or vanished output), so the other's own window never waits long for this one. A
    // target whose window always takes its frames soon just acquires.
    virtual std::optional<int> acquireWithin(double seconds) {
        (void)seconds;
        return acquire();
    }
    // Whether the window has stopped taking frames (its compositor no longer calls back), as the
    // last wait for a buffer found; asked only by the thread that draws into the target.
    virtual bool stalled() const { return false; }
    virtual Buffer buffer(int index) = 0;
    // Sends the rectangles of buffer `index` (target pixels, top row first; empty: the whole
    // buffer) to the window without waiting for them to arrive.
    virtual void present(int index, const std::vector<PixelRect>& rects) = 0;
    // The host is going: an acquire() waiting now, or later, returns at once (its buffer may
    // still be read by the window), and presents are dropped. Called from any thread.
    virtual void cancelWaits() {}

    // Set by a host that drives its target on the main thread: called there with the rectangles
    // of each present once it has reached the target, and its buffer is free again (from
    // present() itself when nothing is on its way). A target driven by a render thread calls
    // nothing; its host reports each present the thread has sent.
    std::function<void(const std::vector<PixelRect>& rects)> onPresented;
};

}  // namespace zorvik

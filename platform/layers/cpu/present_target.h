#pragma once

// What the CPU compositor draws a window's frames into: a few pixel buffers of the window's
// size that the window's system reads from directly (a desktop window's MIT-SHM images), so a
// present copies nothing on our side. The compositor asks for a buffer it may draw, draws the
// damaged pixels into it and presents their rectangles; the target hands that buffer out again
// only once the window has read it. Buffers keep what was last drawn into them.
//
// Driven from one thread at a time (the compositor's render thread). BGRA8 premultiplied, row 0
// the top row.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/layers/render_tree.h"

namespace zorvik {

class CpuPresentTarget {
public:
    struct Buffer {
        std::span<std::uint32_t> pixels;
        int stride = 0;  // elements from one row to the next
    };

    virtual ~CpuPresentTarget() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int bufferCount() const = 0;
    // Waits until a buffer may be drawn again and returns its index (buffers go round in turn).
    virtual int acquire() = 0;
    virtual Buffer buffer(int index) = 0;
    // Sends the rectangles of buffer `index` to the window (empty: the whole buffer) without
    // waiting for them to arrive.
    virtual void present(int index, const std::vector<PixelRect>& rects) = 0;
};

}  // namespace zorvik

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/surface.h"
#include "platform/graphics/image.h"
#include "platform/layers/cpu/target.h"
#include "platform/layers/frame_bookkeeping.h"
#include "platform/layers/frame_driver.h"
#include "platform/layers/layer.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

class CpuPainter;
class CpuImageCache;

// Composites a layer tree on the CPU, with pixman, into BGRA8 premultiplied pixels: the CPU
// backend's counterpart of LayerRenderer, drawing what it draws (within a code or two) from the
// same render tree, with the same damage tracking, opaque culling and change signal. Image
// contents are converted to the output space once per image (kept by the image's id).
//
// A frame is two steps, so that compositing can leave the main thread:
//   prepare()  main thread: reads the layers (the change signal; presenting the tree at a host
//              time) and returns the frame as a RenderTree, or nothing when it cannot differ
//              from the last prepared one. It also marks the surfaces the frame shows as shown.
//   draw()     any one thread at a time: composites a prepared tree into a target. It reads
//              only the tree (RenderNode state: ids, geometry, colours, immutable images, shape
//              paths) and surfaces' CPU copies, never a Layer; the tree keeps what it shows alive.
// render() does both into the renderer's own pixel buffer (headless renders and tests).
// invalidate(), setDamageTracking() and setOpaqueCulling() may be called from either side; they
// take effect at the next draw().
//
// The target is a pixel span the renderer does not own and may change from frame to frame
// (double-buffered window images): the renderer remembers, per target buffer, the damage of the
// frames drawn since that buffer last received one, so every buffer holds the latest frame after
// its draw. Only the new frame's damage is composited: what a buffer missed of the frames before
// is copied from the buffer drawn last, which holds the previous frame whole; so that buffer must
// stay readable, and written by nobody else, until the next draw. A buffer it has never drawn
// into is filled in full (copied, where a buffer drawn before holds the previous frame).
//
// Surface contents are read through the surface's CPU copy (Surface::baseAddress(), present
// while the surface is locked); a surface without one is not drawn and counted in the stats.
// The root's superlayer space maps to target pixels with y growing upwards, as for LayerRenderer.
class CpuLayerRenderer {
public:
    using FrameStats = zorvik::FrameStats;

    // Throws std::invalid_argument for a size below 1. The renderer's own pixel buffer is made
    // on the first render().
    CpuLayerRenderer(int width, int height, ColorSpace outputSpace = ColorSpace::sRGB());
    ~CpuLayerRenderer();
    CpuLayerRenderer(const CpuLayerRenderer&) = delete;
    CpuLayerRenderer& operator=(const CpuLayerRenderer&) = delete;

    // Main thread. The frame at hostTime, or nothing when the same root shows the same change
    // count as at the last prepared frame and no animation can have moved since (always a frame
    // after invalidate() or with damage tracking off).
    std::shared_ptr<const RenderTree> prepare(const Layer& root, double hostTime);
    // Composites a prepared frame into the target, which must have the renderer's size (else
    // std::invalid_argument) and rows of at least width * 4 bytes.
    FrameStats draw(const RenderTree& frame, const CpuTarget& target);
    // prepare() and draw() into the renderer's own buffer.
    FrameStats render(const Layer& root, double hostTime);

    void invalidate() { invalidated_ = true; }
    // Main thread: the surfaces of the frames prepared so far are no longer read, so the zones'
    // pools may hand them out again: the last prepared frame has been drawn (draw() reads a
    // surface only while it composites), or no frame of this renderer is drawn for a while.
    void releaseShownSurfaces() { shown_.clear(); }
    // With tracking off every frame is a full redraw (a reference to compare against).
    void setDamageTracking(bool on) { damageTracking_ = on; }
    // With culling off every layer is drawn, covered or not (a reference to compare against).
    void setOpaqueCulling(bool on) { opaqueCulling_ = on; }

    int width() const { return width_; }
    int height() const { return height_; }
    const ColorSpace& outputSpace() const { return outputSpace_; }
    // The renderer's own buffer as an image (BGRA premultiplied, top row first, in the output
    // space); transparent before the first render().
    ImageRef readImage() const;
    const FrameStats& lastFrame() const { return stats_; }
    // What the last drawn frame changed against the frame drawn before it (target pixels, top row
    // first), what a present sends; the whole target after a full redraw.
    const std::vector<PixelRect>& damageRectangles() const { return driver_.frameDamage(); }
    const CpuImageCache& imageCache() const;
    // Bytes of the offscreen group images kept for reuse.
    std::size_t offscreenByteCount() const;

private:
    int width_;
    int height_;
    ColorSpace outputSpace_;
    std::atomic<bool> damageTracking_{true};
    std::atomic<bool> opaqueCulling_{true};
    std::atomic<bool> invalidated_{false};

    // Main thread: the change signal of the last prepared frame.
    TreeChangeSignal signal_;
    bool preparedTracking_ = true;
    int preparedLayers_ = 0;
    std::vector<std::shared_ptr<RenderTree>> trees_;  // prepared frames, reused once released
    ShownSurfaces shown_;

    // The drawing side.
    std::unique_ptr<CpuPainter> painter_;
    FrameDriver driver_;
    FrameStats stats_;
    std::unique_ptr<CpuPixelBuffer> own_;
};

}  // namespace zorvik

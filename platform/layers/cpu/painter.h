#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/color_conversion.h"
#include "platform/layers/cpu/image_cache.h"
#include "platform/layers/cpu/raster.h"
#include "platform/layers/cpu/target.h"
#include "platform/layers/frame_driver.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// Paints a frame's rectangles with pixman for the frame driver's walk, the way the GL painter
// paints them: groups through offscreen images sized to their pixel box (pooled), masks multiplied
// in by their rendered alpha. Every pixel composited costs here, so it paints from covers: what an
// opaque drawing hides is never drawn. Reads only the render tree and immutable pixels.
//
// Its target is pixels in memory that the caller hands it for each frame (a window's
// double-buffered images, a headless buffer); what a buffer missed of the frames before is copied
// from the buffer drawn last, which holds the previous frame whole, so that buffer must stay
// readable, and written by nobody else, until the next frame.
class CpuPainter : public FramePainter {
public:
    explicit CpuPainter(ColorSpace outputSpace);
    ~CpuPainter() override;
    CpuPainter(const CpuPainter&) = delete;
    CpuPainter& operator=(const CpuPainter&) = delete;

    // The next frame goes to `target`.
    void setTarget(const CpuTarget& target) { next_ = target; }

    const CpuImageCache& cache() const { return cache_; }
    std::size_t offscreenByteCount() const;

private:
    struct Offscreen;
    struct Pass {
        Offscreen* offscreen = nullptr;  // none: the target
        pixman_image_t* image = nullptr;
        std::uint32_t* bits = nullptr;
        int stride = 0;  // in bytes
        PixelRect scissor;
        int originX = 0, originY = 0;
    };
    struct Offscreen {
        std::vector<std::uint32_t> pixels;
        PixmanImage image;
        int width = 0, height = 0;
        std::uint64_t lastUsed = 0;
    };
    // What a quad shows: a solid premultiplied colour, an image's pixels, or a gradient.
    struct QuadSource {
        enum class Kind { solid, image, gradient } kind = Kind::solid;
        std::uint32_t color = 0;  // solid: premultiplied a8r8g8b8, the draw's alpha included
        CpuImageCache::Source image;
        bool upright = true;               // image: row 0 at the rectangle's minY
        bool smooth = true;                // image: bilinear (else nearest)
        const RenderNode* node = nullptr;  // gradient: its state
    };

    struct Counters {
        int drawCalls = 0;
        int unreadableSurfaces = 0;  // surface contents without a CPU copy, not drawn
    };

    // The frame driver's painter.
    std::optional<TargetDamage::Key> beginTarget(bool changed) override;
    bool copiesFromLastTarget() const override;
    void copyFromLastTarget(const PixelRect& rect) override;
    void beginFrame(const RenderTree& tree, const std::vector<PixelRect>& rects, bool wholeTarget) override;
    void endFrame(FrameStats& stats) override;
    bool paintsFromCovers() const override { return true; }
    bool opaquePixels(const ImageRef& image) override;
    void beginRect(const PixelRect& rect, bool clear) override;
    void fill(const RenderNode& n, CompositingFilter blend) override;
    void gradient(const RenderNode& n, CompositingFilter blend) override;
    void contents(const RenderNode& n, CompositingFilter blend) override;
    void shape(const RenderNode& n, CompositingFilter blend) override;
    void beginOffscreen(const PixelRect& box, const PixelRect& area) override;
    void endOffscreen() override;
    void drawGroup(const RenderNode& n, const PixelRect& area, bool masked) override;

    void drawQuad(const RenderNode& n, const Rect& rect, const QuadSource& source, double alpha,
                  CompositingFilter blend);
    void fillGradient(const RenderNode& n, const PixelRect& box, double alpha);
    // An image through an affine map (target pixels from the anchor's corner to texels),
    // filtered, OVER the pass within `box`: coverage from the mask built for the quad when
    // `masked`, else `alpha`. False, having drawn nothing, where the rows cannot take it.
    // The rows skip the pixels beyond `reach`, where one is known.
    bool drawImageRows(const Pass& p, const CpuImageCache::Source& source, const Projective& map,
                       const PixelRect& anchor, const PixelRect& box, bool masked, std::uint8_t alpha);
    void clearArea(const PixelRect& area);
    Offscreen* takeOffscreen(const PixelRect& box);
    void release(Offscreen* offscreen);
    pixman_image_t* surfaceImage(const RenderNode& n, int& width, int& height);

    ColorSpace outputSpace_;
    ColorConversion fromSRGB_;
    CpuImageCache cache_;
    std::uint64_t frame_ = 0;
    const RenderTree* tree_ = nullptr;
    Counters counters_;
    std::vector<Pass> stack_;
    std::vector<Offscreen*> ended_;  // offscreen images whose pass ended, until their group is drawn
    PixmanImage targetImage_;
    CpuTarget next_;      // set for the next frame
    CpuTarget target_;    // the frame's
    CpuTarget previous_;  // the target drawn before it: it holds the latest frame whole
    // Per node, what its contents draw from in this frame (a node is drawn once per rectangle).
    struct NodeContents {
        std::uint64_t frame = 0;
        CpuImageCache::Source image;
        Rect rect;
        bool smooth = true;
    };
    std::vector<NodeContents> nodeContents_;
    std::vector<std::unique_ptr<Offscreen>> pool_;   // idle offscreen images
    std::vector<std::unique_ptr<Offscreen>> inUse_;  // taken during this frame
    QuadSpans spans_;
    CoverageMask mask_;
    std::vector<std::uint32_t> gradient_;  // scratch: a gradient's pixels
    std::vector<std::uint8_t> converted_;  // scratch: a surface's converted pixels
    PixmanImage surface_;                  // the surface image of the current draw
};

}  // namespace zorvik

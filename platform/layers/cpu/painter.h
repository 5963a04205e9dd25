#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/color_conversion.h"
#include "platform/layers/cpu/image_cache.h"
#include "platform/layers/cpu/raster.h"
#include "platform/layers/cpu/target.h"
#include "platform/layers/opaque_culling.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// Paints a frame's rectangles with pixman, the way the GL compositor paints them: each rectangle
// from transparent (unless an opaque drawing covers it whole), every node in painting order
// clipped to it; groups through offscreen images sized to their pixel box (pooled), masks
// multiplied in by their rendered alpha. Reads only the render tree and immutable pixels.
//
// Where an opaque drawing painted straight into the target covers much of a rectangle (an image
// whose every pixel is opaque, an opaque background), that part is painted from that drawing on
// and the rest of the rectangle on its own: what lies beneath is never drawn there, and the
// pixels are the ones a painting of everything gives.
class CpuPainter {
public:
    struct Counters {
        int drawCalls = 0;
        int offscreenPasses = 0;
        int unreadableSurfaces = 0;  // surface contents without a CPU copy, not drawn
    };

    explicit CpuPainter(ColorSpace outputSpace);
    ~CpuPainter();
    CpuPainter(const CpuPainter&) = delete;
    CpuPainter& operator=(const CpuPainter&) = delete;

    // With `hideCovered` false every drawing is painted whole, covered or not (a reference).
    void paint(const RenderTree& tree, const OpaqueCulling& culling, const CpuTarget& target,
               const std::vector<PixelRect>& rects, Counters& counters, bool hideCovered = true);
    // Releases cached pixels and offscreen images left idle.
    void endFrame();

    const CpuImageCache& cache() const { return cache_; }
    std::size_t offscreenByteCount() const;

private:
    struct Pass {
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

    // An opaque drawing of a node painted straight into the target: every pixel of `box` ends
    // with that drawing's own colour, whatever lay beneath.
    struct Cover {
        int node = 0;
        PixelRect box;
    };

    const RenderNode& node(int i) const { return tree_->nodes[static_cast<std::size_t>(i)]; }
    void findCovers(const std::vector<PixelRect>& rects);
    void paintRect(const PixelRect& rect, int depth);
    void paintFrom(const PixelRect& rect, int firstNode, bool clear);
    void paintSubtree(int index);
    void paintGroup(int index);
    void paintOwn(const RenderNode& n, CompositingFilter blend);
    void paintContents(const RenderNode& n, CompositingFilter blend);
    void drawQuad(const RenderNode& n, const Rect& rect, const QuadSource& source, double alpha,
                  CompositingFilter blend);
    void fillGradient(const RenderNode& n, const PixelRect& box, double alpha);
    // An image through an affine map (target pixels from the anchor's corner to texels),
    // filtered, OVER the pass within `box`: coverage from the mask built for the quad when
    // `masked`, else `alpha`. False, having drawn nothing, where the rows cannot take it.
    bool drawImageRows(const Pass& p, pixman_image_t* src, const Projective& map, const PixelRect& anchor,
                       const PixelRect& box, bool masked, std::uint8_t alpha);
    void clearArea(const PixelRect& area);
    Offscreen* takeOffscreen(const PixelRect& box);
    void release(Offscreen* offscreen);
    pixman_image_t* surfaceImage(const RenderNode& n, int& width, int& height);

    ColorSpace outputSpace_;
    ColorConversion fromSRGB_;
    CpuImageCache cache_;
    std::uint64_t frame_ = 0;
    const RenderTree* tree_ = nullptr;
    const OpaqueCulling* culling_ = nullptr;
    Counters* counters_ = nullptr;
    std::vector<Pass> stack_;
    pixman_image_t* targetImage_ = nullptr;
    CpuTarget target_;
    int firstNode_ = 0;           // nodes before it (in painting order) are hidden in this rectangle
    std::vector<Cover> covers_;   // in painting order
    std::vector<char> inGroup_;  // per node: painted into an offscreen image, not the target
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

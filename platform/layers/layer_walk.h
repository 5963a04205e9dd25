#pragma once

#include <vector>

#include "platform/graphics/image.h"
#include "platform/layers/opaque_culling.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// What the layer walk asks of a compositor's backend: drawings into the current pass (the target,
// or the offscreen image of the group being painted), in target pixels and painting order. The GL
// painter records them as draws into textures, the pixman painter composites them into memory.
class LayerPainter {
public:
    virtual ~LayerPainter() = default;

    // Whether the painter paints a rectangle from the topmost opaque drawing that covers much of
    // it, leaving out what that drawing hides and the clear beneath it: worth it where every
    // pixel drawn costs (compositing in memory), not where a rectangle split in many costs more.
    virtual bool paintsFromCovers() const { return false; }
    // Whether every stored pixel of the image is opaque (asked only by a painter that paints from
    // covers, which knows its own decoded pixels).
    virtual bool opaquePixels(const ImageRef&) { return false; }

    // The target's rectangle `rect` is painted next, from transparent when `clear`.
    virtual void beginRect(const PixelRect& rect, bool clear) = 0;
    // A node's own drawings, blended into the current pass by `blend`: its background colour,
    // its gradient, its contents (an image or a surface through the node's transform, filtered
    // by its scaling filters) and its shape's raster.
    virtual void fill(const RenderNode& n, CompositingFilter blend) = 0;
    virtual void gradient(const RenderNode& n, CompositingFilter blend) = 0;
    virtual void contents(const RenderNode& n, CompositingFilter blend) = 0;
    virtual void shape(const RenderNode& n, CompositingFilter blend) = 0;
    // Opens an offscreen pass over a group's pixel box, cleared and drawn within `area`; drawings
    // go there until endOffscreen().
    virtual void beginOffscreen(const PixelRect& box, const PixelRect& area) = 0;
    virtual void endOffscreen() = 0;
    // Composites the group whose offscreen passes just ended (its content, then its mask when
    // `masked`) into the pass beneath within `area`, with the group's alpha and blend mode, and
    // lets those passes go.
    virtual void drawGroup(const RenderNode& n, const PixelRect& area, bool masked) = 0;
};

// The one walk of a frame's render tree, whichever backend paints it: each rectangle in turn,
// every node in painting order clipped to it, groups through offscreen passes sized to their
// pixel box, what opaque layers hide left out.
//
// For a painter that paints from covers: where an opaque drawing painted straight into the target
// covers much of a rectangle (an image whose every pixel is opaque, an opaque background), that
// part is painted from that drawing on and the rest of the rectangle on its own: what lies beneath
// is never drawn there, and the pixels are the ones a painting of everything gives.
class LayerWalk {
public:
    // Paints the frame's rectangles with the painter; with `hideCovered` false every drawing is
    // painted whole, covered or not (a reference). Keeps its scratch lists for the next frame.
    void paint(const RenderTree& tree, const OpaqueCulling& culling, LayerPainter& painter,
               const std::vector<PixelRect>& rects, bool hideCovered = true);
    // Offscreen passes the last paint() opened (a masked group opens two).
    int offscreenPasses() const { return offscreenPasses_; }

private:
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

    const RenderTree* tree_ = nullptr;
    const OpaqueCulling* culling_ = nullptr;
    LayerPainter* painter_ = nullptr;
    std::vector<PixelRect> scissors_;  // the area each open pass is drawn within
    int firstNode_ = 0;                // nodes before it (in painting order) are hidden in this rectangle
    std::vector<Cover> covers_;        // in painting order
    std::vector<char> inGroup_;        // per node: painted into an offscreen pass, not the target
    int offscreenPasses_ = 0;
};

}  // namespace zorvik

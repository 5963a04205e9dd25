#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "platform/layers/layer.h"

namespace zorvik {

// The visible area left by the masksToBounds ancestors: up to `maxPlanes` half-planes in pixel
// space (a x + b y + c >= 0 inside, with (a, b) of unit length) and their bounding box.
struct ClipRegion {
    static constexpr int maxPlanes = 16;
    int planeCount = 0;
    double planes[maxPlanes][3] = {};
    PixelRect bounds;
};

// How a node reaches what lies beneath it.
enum class GroupKind : std::uint8_t {
    none,     // draws straight into its parent's target, its subtree likewise
    flatten,  // group opacity or a compositing filter over sublayers: subtree drawn offscreen first
    mask,     // subtree drawn offscreen and multiplied by its mask's rendered alpha
};

// One visible layer of a frame, flattened: its presented state and everything inherited from
// its ancestors, in pixel space. Nodes are stored in painting order (pre-order): a node, its
// mask's subtree, then its sublayers' subtrees.
//
// A built tree holds no reference into the layers it came from beyond `layer` (which only the
// thread that built it may follow): everything a renderer or the damage tracker reads is a copy
// (the presented state, whose images, surfaces and paths are shared immutable objects) or an id.
struct RenderNode {
    const Layer* layer = nullptr;
    std::uint64_t layerId = 0;  // the layer's id, readable on any thread
    LayerState state;
    Transform3D toPixels;     // layer coordinates -> target pixels
    int clipIndex = 0;        // into RenderTree::clips: what the node's own drawing is clipped to
    double alpha = 1;         // multiplier of the node's own drawing
    double groupAlpha = 1;    // for a group: multiplier of the finished group
    bool upright = false;     // image contents: row 0 at the layer's minY (else at maxY)
    bool inMask = false;      // part of a mask's subtree
    GroupKind group = GroupKind::none;
    int maskBegin = 0, maskEnd = 0;  // node range of the mask's subtree (empty without one)
    int end = 0;                     // one past the node's whole subtree
    PixelRect own;                   // pixels the node's own drawing can touch
    PixelRect subtree;               // pixels the node and its subtree can touch
    std::uint64_t signature = 0;     // everything that decides the node's pixels
    // For a layer with a varying contents rectangle drawn straight into its target: the
    // picture its contents show (contentsPicture), left out of `signature`, and the pixels a
    // change of it alone can touch. Otherwise 0 (the picture is in `signature`) and `own`.
    std::uint64_t contentsSignature = 0;
    PixelRect varying;
};

// The frame at one host time, flattened for painting and for damage tracking.
class RenderTree {
public:
    // Presents `root` at hostTime into a target of width x height pixels. Reuses its storage.
    void build(const Layer& root, double hostTime, int width, int height);

    std::vector<RenderNode> nodes;
    std::vector<ClipRegion> clips;  // clips[0] is the whole target
    int width = 0;
    int height = 0;
    bool animated = false;  // a visited layer has animations

    // The pixels a node's change can affect: the whole subtree for a group, else its own drawing.
    const PixelRect& damageArea(const RenderNode& node) const {
        return node.group == GroupKind::none ? node.own : node.subtree;
    }

private:
    void visit(const Layer& layer, double parentTime, const Transform3D& parentToPixels, int clipIndex,
               double inheritedAlpha, bool flipped, bool inMask);
    int clipWithBounds(int clipIndex, const LayerState& state, const Transform3D& toPixels);
    PixelRect footprint(const RenderNode& node) const;
    // The pixels the node's varying contents rectangle maps to, within its own footprint.
    PixelRect varyingFootprint(const RenderNode& node) const;
    std::uint64_t signatureOf(const RenderNode& node) const;
};

// The pixel box of a layer-space rectangle under a transform to pixels, rounded outwards.
PixelRect pixelBox(const Rect& rect, const Transform3D& toPixels);
// Where image contents go within the bounds for the layer's gravity.
Rect contentsRect(const LayerState& state, int pixelWidth, int pixelHeight);
// Pixel size of contents (0 x 0 for none).
void contentsPixelSize(const LayerContents& contents, int& width, int& height);
// A stable id for contents: an image's or a surface's process-unique id (0 for none).
std::uint64_t contentsId(const LayerContents& contents);
// What tells apart the pictures contents show: an image's id (an image never changes), a
// surface's id together with its redraws (a surface is drawn again in place); 0 for none.
std::uint64_t contentsPicture(const LayerContents& contents);

}  // namespace zorvik

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/layers/render_tree.h"

namespace zorvik {

// Contents that draw every pixel with alpha 1: images without alpha, opaque surfaces, and the
// contents of a layer marked opaque (its backing has no alpha, so theirs is not drawn).
bool contentsOpaque(const LayerState& state);

// A layer-space rectangle's pixels whose centres it covers, when its mapping to pixels keeps
// axes aligned (x to x, y to y, no perspective); empty otherwise. Ends within a hair of a whole
// pixel count as on it: the pixel centres are half a pixel away either way.
PixelRect interiorBox(const Rect& rect, const Transform3D& toPixels);

// The pixels a clip leaves whole: its box without planes; with only axis-aligned planes (a
// masksToBounds layer that is not turned), the box their edges bound; else nothing.
std::optional<PixelRect> clipInterior(const ClipRegion& clip);

// Whether a texture drawn into the rectangle lands texel for pixel: axes kept, unscaled, edges on
// whole pixels. Linear sampling then reads each texel at its centre, which nearest sampling
// gives as well, and costs several times more.
bool oneTexelPerPixel(const Rect& rect, const Transform3D& toPixels, int textureWidth, int textureHeight);

// What opaque layers hide in a frame, for both renderers: a drawing inside an opaque area
// painted later would be painted over entirely, so it is not drawn.
class OpaqueCulling {
public:
    enum class Cull : std::uint8_t { none, own, subtree };

    // Finds the hidden nodes of the frame; with `enabled` false nothing is hidden. Returns how
    // many nodes (or whole groups) are hidden.
    int run(const RenderTree& tree, bool enabled);
    Cull at(int node) const { return culled_[static_cast<std::size_t>(node)]; }
    // The largest opaque areas painted straight into the target: every pixel of them ends opaque.
    const std::vector<PixelRect>& covers() const { return covers_; }
    // Whether every pixel of the rectangle ends opaque, painted by a drawing of the frame.
    bool covered(const PixelRect& rect) const;

private:
    std::vector<Cull> culled_;       // per node
    std::vector<PixelRect> covers_;  // opaque areas met so far while culling
    std::vector<char> inGroup_;      // per node: painted into an offscreen group
};

}  // namespace zorvik

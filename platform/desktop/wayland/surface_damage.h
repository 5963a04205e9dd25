#pragma once

// The damage a surface commit tells the compositor. The rectangles the CPU compositor repainted
// go as they are while their union is a region of few boxes; a region of many (a field of small
// changes across the bands of larger ones) is simplified first. wlroots' compositors (sway,
// river, labwc and the like) keep a repaint region of at most 20 boxes: beyond that they repaint
// its bounding box, which for a few flowers stirring above a sea band is most of the output,
// cleared and composited again every such frame. Merging the rectangles that add the fewest
// pixels until the union fits costs the compositor a little area instead of the whole box.

#include <cstddef>
#include <vector>

#include "platform/layers/render_tree.h"

namespace zorvik::desktop::wayland {

// Few enough boxes for wlroots' limit, with room for the damage of others (a cursor, a panel)
// in the same output frame.
inline constexpr std::size_t kMaxSurfaceDamageBoxes = 16;

// `rects` clipped to `bounds`, as the non-overlapping boxes of a region of at most `maxBoxes`
// (at least 1) that covers every pixel of them; empty when nothing of them lies within bounds.
std::vector<PixelRect> surfaceDamage(const std::vector<PixelRect>& rects, const PixelRect& bounds,
                                     std::size_t maxBoxes = kMaxSurfaceDamageBoxes);

}  // namespace zorvik::desktop::wayland

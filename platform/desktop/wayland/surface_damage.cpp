/*
 * Turns the rectangles the CPU compositor repainted into the damage a surface commit reports: each
 * is clipped to the surface's bounds, and their union is built as a pixman region, whose banded,
 * non-overlapping boxes are what gets returned. While that region has more boxes than allowed, the
 * list is shrunk through mergeRectangles and the region is built again, so the result covers every
 * clipped pixel in at most the allowed number of boxes.
 */
#include "platform/desktop/wayland/surface_damage.h"

#include <pixman.h>

#include <algorithm>

#include "platform/layers/damage_tracker.h"

namespace zorvik::desktop::wayland {
namespace {

// The union of `rects` as the compositor holds it: y-x banded, non-overlapping boxes.
class Region {
public:
    // pixman_region32_init_rects computes the union, so overlapping or touching inputs become
    // banded boxes; an empty list gives an empty region.
    explicit Region(const std::vector<PixelRect>& rects) {
        std::vector<pixman_box32_t> boxes;
        boxes.reserve(rects.size());
        for (const PixelRect& r : rects) boxes.push_back({r.x0, r.y0, r.x1, r.y1});
        pixman_region32_init_rects(&region_, boxes.data(), static_cast<int>(boxes.size()));
    }
    ~Region() { pixman_region32_fini(&region_); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // Copies the region's boxes back from pixman's x1,y1,x2,y2 layout into PixelRect's field
    // order.
    std::vector<PixelRect> boxes() const {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&region_, &count);
        std::vector<PixelRect> rects;
        rects.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) rects.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
        return rects;
    }
    std::size_t count() const { return static_cast<std::size_t>(pixman_region32_n_rects(&region_)); }

private:
    mutable pixman_region32_t region_;
};

}  // namespace

std::vector<PixelRect> surfaceDamage(const std::vector<PixelRect>& rects, const PixelRect& bounds,
                                     std::size_t maxBoxes) {
    // Rectangles wholly outside bounds are dropped here, so an input with nothing inside yields an
    // empty region and an empty result on the first pass.
    std::vector<PixelRect> clipped;
    clipped.reserve(rects.size());
    for (const PixelRect& r : rects)
        if (const PixelRect inside = r.intersected(bounds); !inside.isEmpty()) clipped.push_back(inside);
    // One rectangle is one box, so this ends.
    for (;;) {
        const Region region(clipped);
        // A maxBoxes of 0 is treated as 1. With the default 16, twenty scattered rectangles give
        // twenty boxes, so the loop runs again.
        if (region.count() <= std::max<std::size_t>(maxBoxes, 1)) return region.boxes();
        // Asks for one rectangle fewer than the list now holds, then the loop rebuilds the region
        // to check the new count.
        mergeRectangles(clipped, clipped.size() - 1);
    }
}

}  // namespace zorvik::desktop::wayland

/*
 * Maps every display's frame into the view with one shared scale and offset. The bounding box of
 * all frames is found, scaled so it fits the view less 6 points on each axis, and centred. Each
 * tile then gets its inset rect, its selected flag and its help text. Tiles come out in the order
 * of the input displays.
 */
#include "ui/gallery/display_arrangement.h"

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

std::string wholeNumber(double value) {
    // A non-finite value prints as "0"; any other value loses its fraction toward zero, so 1919.7
    // prints "1919" and -0.5 prints "0".
    return std::isfinite(value) ? std::to_string(static_cast<long long>(std::trunc(value))) : "0";
}

}  // namespace

std::vector<DisplayTile> arrangeDisplays(const std::vector<GalleryDisplay>& displays,
                                         const std::optional<std::string>& selected, Size view) {
    std::vector<DisplayTile> tiles;
    if (displays.empty()) return tiles;
    double minX = displays[0].frame.minX(), minY = displays[0].frame.minY();
    double maxX = displays[0].frame.maxX(), maxY = displays[0].frame.maxY();
    for (const GalleryDisplay& display : displays) {
        minX = std::min(minX, display.frame.minX());
        minY = std::min(minY, display.frame.minY());
        maxX = std::max(maxX, display.frame.maxX());
        maxY = std::max(maxY, display.frame.maxY());
    }
    const double width = maxX - minX, height = maxY - minY;
    // Written as negated comparisons so a NaN extent also returns no tiles.
    if (!(width > 0) || !(height > 0)) return tiles;

    // Example: a 3840×1080 union in a 400×300 view gives s = min(394/3840, 294/1080) ≈ 0.1026, so
    // ox = (400 − 394)/2 = 3 and oy ≈ (300 − 110.8)/2 ≈ 94.6.
    const double s = std::min((view.width - 6) / width, (view.height - 6) / height);
    const double ox = (view.width - width * s) * 0.5;
    const double oy = (view.height - height * s) * 0.5;
    for (const GalleryDisplay& display : displays) {
        const Rect& frame = display.frame;
        // The origin comes from minX/minY and the size goes through abs, so a frame with a
        // negative width or height still yields a positive tile.
        const Rect full{ox + s * (frame.minX() - minX), oy + s * (frame.minY() - minY), s * std::abs(frame.width),
                        s * std::abs(frame.height)};
        tiles.push_back({.id = display.id,
                         .rect = {full.x + 3, full.y + 3, full.width - 6, full.height - 6},
                         .selected = selected && *selected == display.id,
                         .help = display.name + " — " + wholeNumber(std::abs(frame.width)) + " × " +
                                 wholeNumber(std::abs(frame.height)) + ", scale " + wholeNumber(std::round(display.scale * 100)) +
                                 " %"});
    }
    return tiles;
}

}  // namespace zorvik

#pragma once

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "themes/paint_kit.h"
#include "themes/theme_writer.h"

namespace zorvik::themes {

// A manifest region (artwork fractions) for a pixel rectangle of the master.
inline nlohmann::json regionNode(double x, double y, double width, double height, int masterWidth, int masterHeight) {
    return {{"left", x / masterWidth},
            {"top", y / masterHeight},
            {"right", (x + width) / masterWidth},
            {"bottom", (y + height) / masterHeight}};
}

// A polygon mask of (u, v) artwork fractions, for zones.
inline nlohmann::json polygonMask(const std::vector<std::pair<double, double>>& points, double featherPx) {
    nlohmann::json polygon = nlohmann::json::array();
    for (const auto& [u, v] : points) polygon.push_back({{"u", u}, {"v", v}});
    return {{"polygon", polygon}, {"featherPx", featherPx}};
}

inline nlohmann::json fractionRegion(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

struct WaterRing {
    double u, v, radius, phase;
    int cyclesPerLoop;
};

// The "waterRings" section: every ring with the same look.
inline nlohmann::json waterRings(std::initializer_list<WaterRing> rings, std::uint32_t color, double alpha,
                                 double flatten, double widthDp) {
    nlohmann::json section = nlohmann::json::array();
    for (const WaterRing& ring : rings) {
        section.push_back({{"u", ring.u},
                           {"v", ring.v},
                           {"radius", ring.radius},
                           {"color", color},
                           {"ringCount", 3},
                           {"cyclesPerLoop", ring.cyclesPerLoop},
                           {"phase", ring.phase},
                           {"alpha", alpha},
                           {"flatten", flatten},
                           {"widthDp", widthDp}});
    }
    return section;
}

// Scenes are drawn in design units of 2560 x 1440 and painted at this scale, so the masters are
// 3840 x 2160: sharp on a 4K display while every stroke keeps its designed size.
constexpr double kMasterScale = 1.5;
constexpr int kDesignWidth = 2560;
constexpr int kDesignHeight = 1440;
constexpr int kMasterWidth = 3840;
constexpr int kMasterHeight = 2160;

// A master-sized surface painted by `paint` in design units.
inline Surface paintMasterSurface(const std::function<void(cairo_t*)>& paint) {
    Surface surface = makeSurface(kMasterWidth, kMasterHeight);
    Context context(cairo_create(surface.get()));
    cairo_scale(context.get(), kMasterScale, kMasterScale);
    paint(context.get());
    return surface;
}

// A zone mask of the master's size: the rectangle (design units) opaque, less whatever `cut`
// paints, so a mask follows the silhouettes of the painting exactly.
inline Surface paintCutOutMask(double x, double y, double width, double height,
                               const std::function<void(cairo_t*)>& cut) {
    return paintMasterSurface([&](cairo_t* cr) {
        setColor(cr, hex(0xffffff));
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        cut(cr);
    });
}

// A manifest region for a rectangle in design units.
inline nlohmann::json designRegion(double x, double y, double width, double height) {
    return regionNode(x, y, width, height, kDesignWidth, kDesignHeight);
}

// Paints the scene with open eyes as the master and again with closed eyes, and stores the
// closed eyes' patch: cut from the same painting, it sits on the master without a seam. `patch`
// is in design units; the stored patch is its master-pixel rectangle, whose region node this
// returns (the reader wants the patch's pixel size to match its region exactly).
inline nlohmann::json paintMasterAndBlinkPatch(ThemeWriter& writer,
                                               const std::function<void(cairo_t*, bool eyesClosed)>& paint,
                                               const std::string& patchName, PixelRect patch) {
    Surface master = paintMasterSurface([&](cairo_t* cr) { paint(cr, false); });
    writer.setMaster("master.webp", master.get());
    Surface closed = paintMasterSurface([&](cairo_t* cr) { paint(cr, true); });
    // Origin and size are scaled each on its own, so the patch's pixel size does not depend on
    // where it sits.
    const int x = static_cast<int>(std::lround(patch.x0 * kMasterScale));
    const int y = static_cast<int>(std::lround(patch.y0 * kMasterScale));
    const PixelRect pixels{x, y, x + static_cast<int>(std::lround(patch.width() * kMasterScale)),
                           y + static_cast<int>(std::lround(patch.height() * kMasterScale))};
    writer.addPNG(patchName, cropSurface(closed.get(), pixels.x0, pixels.y0, pixels.width(), pixels.height()).get());
    return regionNode(pixels.x0, pixels.y0, pixels.width(), pixels.height(), kMasterWidth, kMasterHeight);
}

}  // namespace zorvik::themes

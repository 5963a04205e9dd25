#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "themes/paint_kit.h"
#include "themes/theme_writer.h"

namespace zorvik::themes {

struct PixelRect {
    int x, y, width, height;
};

// A manifest region (artwork fractions) for a pixel rectangle of the master.
inline nlohmann::json regionNode(double x, double y, double width, double height, int masterWidth, int masterHeight) {
    return {{"left", x / masterWidth},
            {"top", y / masterHeight},
            {"right", (x + width) / masterWidth},
            {"bottom", (y + height) / masterHeight}};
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

// Paints the scene with open eyes as the master and again with closed eyes, and stores the
// closed eyes' patch: cut from the same painting, it sits on the master without a seam. Returns
// the patch's region node.
inline nlohmann::json paintMasterAndBlinkPatch(ThemeWriter& writer, int width, int height,
                                               const std::function<void(cairo_t*, bool eyesClosed)>& paint,
                                               const std::string& patchName, PixelRect patch) {
    Surface master = makeSurface(width, height);
    paint(Context(cairo_create(master.get())).get(), false);
    writer.setMaster("master.webp", master.get());
    Surface closed = makeSurface(width, height);
    paint(Context(cairo_create(closed.get())).get(), true);
    writer.addPNG(patchName, cropSurface(closed.get(), patch.x, patch.y, patch.width, patch.height).get());
    return regionNode(patch.x, patch.y, patch.width, patch.height, width, height);
}

}  // namespace zorvik::themes

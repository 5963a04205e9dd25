#pragma once

// The constant content of a water-type zone, computed once from its zone node on the CPU: the
// constants block (twelve rows of four floats), the mask polygon, the bands and ripples, the
// foam crests, and the tiles that let a pixel visit only the crests, bands and ripples that can
// reach it. The
// zone copies each into a GPU buffer; an empty one becomes a single zero element there.

#include <array>
#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/zones/v2_zone_kind.h"

namespace zorvik {

struct V2ZoneContent {
    static constexpr int tileSide = 32;

    // Everything the builder reads besides the zone node. Rectangles: `artwork` and `region` in
    // view points, `pixelRect` and `backgroundRect` in backing pixels.
    struct Inputs {
        const SceneNode* node = nullptr;
        V2Warp warp = V2Warp::none;
        double scale = 1;
        Rect artwork;
        double pointsPerDp = 1;
        Rect region;
        Rect pixelRect;
        Rect backgroundRect;
        double loop = 12;
        double period = 12;
        double maximumDisplacement = 0;
        Point swayPivot;
        double swayAmplitude = 0;
        double motionPhase = 0;  // the sway's or the drift's phase
        bool hasMaskImage = false;
        double backgroundWidth = 0;  // declared pixel width of the master image
        double motionTuning = 1;
        double foamTuning = 1;
        bool foamTiles = true;
    };

    std::array<float, 48> constants{};
    std::vector<float> polygon;    // x, y per point
    std::vector<float> elements;   // four rows of four per band or ripple, bands first
    std::vector<float> foam;       // four rows of four per crest
    std::vector<std::uint32_t> foamTiles;  // start, count per tile, row-major
    std::vector<std::uint32_t> foamIndex;  // crest indices, tile after tile
    std::vector<std::uint32_t> elementTiles;  // start, count per tile, row-major: bands and ripples
    std::vector<std::uint32_t> elementIndex;  // element indices, tile after tile
    int bandCount = 0;
    int rippleCount = 0;
    int foamCount = 0;

    static V2ZoneContent build(const Inputs& inputs);

    // The mask polygon's points in backing pixels.
    static std::vector<Point> polygonPoints(const SceneNode& node, const Rect& artwork, double scale);
    // The largest speed of a band or ripple, backing pixels per second (0 without any).
    static double waveSpeed(const SceneNode& node, const Rect& artwork, double scale, double period);
    // Element i of "flicker"."cycles" when it is a number, else the default.
    static double flickerCycle(const SceneNode& node, std::size_t index, double fallback);
    // A colour number 0xRRGGBB as red, green, blue in 0...1; black for a number outside 64 bits.
    static std::array<double, 3> color(double number);
    // A whole number truncated toward zero; 0 for one that is not finite or leaves 64 bits.
    static std::int64_t whole(double number);
};

}  // namespace zorvik

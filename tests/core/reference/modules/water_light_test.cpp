// The water surface (its patch, bands and ripples), rings on water, foam strokes and the scene's
// light, judged by their pixels against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/package/loaded_scene.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;
using test::RGBA;

class WaterLightTest : public test::MainThreadTest {};

// A clear canvas of size × size points filled with one opaque colour.
std::unique_ptr<BitmapContext> canvasOf(int size, RGBA colour) { return test::filledCanvas(size, colour); }

// The brightest red channel in a row band of the canvas, and where it lies.
struct Lit {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    double sumX = 0, sumY = 0, weight = 0;
    Point centroid() const { return {sumX / weight, sumY / weight}; }
};

Lit litPixels(const BitmapContext& canvas, int threshold) {
    Lit lit;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const int r = test::pixel(canvas, x, y).r;
            if (r <= threshold) continue;
            lit.minX = std::min(lit.minX, x), lit.maxX = std::max(lit.maxX, x);
            lit.minY = std::min(lit.minY, y), lit.maxY = std::max(lit.maxY, y);
            lit.sumX += r * (x + 0.5), lit.sumY += r * (y + 0.5), lit.weight += r;
        }
    return lit;
}

// A version-2 package whose first water zone has the bands and ripples given, over a 64 × 36 master.
std::shared_ptr<LoadedScene> version2Water(test::V2PackageBuilder& builder, const json& bands, const json& ripples) {
    builder.setPNGMaster(64, 36);
    builder.document["zones"] = {{{"id", "pond"},
                                  {"mode", "water"},
                                  {"region", test::box(0, 0, 1, 1)},
                                  {"fps", 24},
                                  {"displacementPx", 2},
                                  {"bands", bands},
                                  {"ripples", ripples},
                                  {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}};
    builder.write();
    return LoadedScene::load(builder.directory());
}

TEST_F(WaterLightTest, ABandPeaksAtItsColourTimesItsAlphaInBothVersions) {
    // Colour 0x4080C0 at alpha 0.8; phase 0.5 puts the band at its peak (sin² = 1) at t = 0.
    const json band = {{"fromU", 0.5}, {"toU", 0.5}, {"v", 0.5},     {"lengthU", 0.2},
                       {"alpha", 0.8}, {"phase", 0.5}, {"color", 0x4080C0}};
    json v2Band = band;
    v2Band["thicknessV"] = 0.05;
    test::V2PackageBuilder builder;
    const auto v2 = version2Water(builder, json::array({v2Band}), json::array());
    json v1Band = band;
    v1Band["thicknessU"] = 0.05;
    const auto v1 = test::sceneWith(test::solidImage(8, 8, test::palette::kBlack),
                                    json{{"waterSurface", {{"region", test::box(0, 0, 1, 1)}, {"bands", {v1Band}}}}}.dump());
    for (const auto& [scene, name] : {std::pair{v2, "version 2"}, std::pair{v1, "version 1"}}) {
        SceneRenderer renderer(scene);
        renderer.density = 1;
        auto canvas = canvasOf(101, test::palette::kBlack);
        // The artwork's centre is the centre of pixel (50, 50).
        renderer.drawWaterSurface(*canvas, false, {0.5, 0.5, 100, 100}, 0);
        test::keepFrame(*canvas, std::string("water-band-") + name);
        test::expectNear(test::pixel(*canvas, 50, 50), {51, 102, 154, 255}, 2, name);
        // Half-thickness 5 points: nothing 7 points above; half-length 20: something 10 aside.
        test::expectNear(test::pixel(*canvas, 50, 43), test::palette::kBlack, 0, name);
        EXPECT_GT(test::pixel(*canvas, 60, 50).b, 20) << name;
    }
}

TEST_F(WaterLightTest, BandsAndRipplesOutsideTheEllipseAndThePatchSwitch) {
    // A white master; the water region is the artwork's top-left quarter.
    const json surface = {
        {"region", test::box(0, 0, 0.5, 0.5)},
        {"bands",
         {{{"fromU", 0.02}, {"toU", 0.02}, {"v", 0.02}, {"lengthU", 0.05}, {"thicknessU", 0.05}, {"alpha", 1},
           {"phase", 0.5}, {"color", 0xFFFFFF}}}},
        {"ripples",
         {{{"fromU", 0.48}, {"toU", 0.48}, {"v", 0.03}, {"lengthU", 0.05}, {"amplitudeV", 0.01}, {"alpha", 1},
           {"phase", 0.5}, {"color", 0xFFFFFF}}}}};
    SceneRenderer renderer(test::sceneWith(test::solidImage(20, 20, test::palette::kWhite),
                                           json{{"waterSurface", surface}}.dump()));
    renderer.density = 1;
    for (const bool patch : {false, true}) {
        auto canvas = canvasOf(100, test::palette::kBlack);
        renderer.drawWaterSurface(*canvas, patch, {0, 0, 100, 100}, 0);
        // Both marks sit in corners of the region, outside its inscribed ellipse: invisible.
        test::expectNear(test::pixel(*canvas, 2, 2), test::palette::kBlack, 0, "band corner");
        test::expectNear(test::pixel(*canvas, 47, 3), test::palette::kBlack, 0, "ripple corner");
        // The patch shows only when asked for: the master's white at the region's centre.
        EXPECT_EQ(test::pixel(*canvas, 25, 25).r > 60, patch) << "patch " << patch;
    }
    // The same band and ripple inside the ellipse do show.
    json inside = surface;
    inside["bands"][0]["fromU"] = inside["bands"][0]["toU"] = 0.25;
    inside["bands"][0]["v"] = 0.25;
    inside["ripples"][0]["fromU"] = inside["ripples"][0]["toU"] = 0.25;
    inside["ripples"][0]["v"] = 0.35;
    SceneRenderer shown(test::sceneWith(test::solidImage(20, 20, test::palette::kWhite),
                                        json{{"waterSurface", inside}}.dump()));
    shown.density = 1;
    auto canvas = canvasOf(100, test::palette::kBlack);
    shown.drawWaterSurface(*canvas, false, {0, 0, 100, 100}, 0);
    EXPECT_GT(test::pixel(*canvas, 25, 25).r, 200);
    EXPECT_GT(litPixels(*canvas, 40).maxY, 32) << "the ripple's stroke";
}

TEST_F(WaterLightTest, ThePatchIsAFeatheredDownsampledCopyCachedBySize) {
    const auto scene = test::sceneWith(
        test::solidImage(100, 50, test::palette::kRed),
        json{{"waterSurface", {{"region", {{"left", 0.2}, {"top", 0.2}, {"right", 0.205}, {"bottom", 0.8}, {"feather", 0.2}}}}}}
            .dump());
    SceneRenderer renderer(scene);
    renderer.density = 1;
    // A region half a pixel wide still crops two pixels and draws at least 8 × 8.
    const ImageRef thin = renderer.waterSurfacePatch({0, 0, 100, 50});
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->width(), 8);
    EXPECT_GE(thin->height(), 8);
    // The same artwork size reuses the cached patch; another size makes its own.
    EXPECT_EQ(renderer.waterSurfacePatch({30, 40, 100, 50}).get(), thin.get());
    EXPECT_NE(renderer.waterSurfacePatch({0, 0, 200, 100}).get(), thin.get());
    EXPECT_TRUE(renderer.crops.count("water:100:50"));

    // A wide region: the centre keeps the master's colour, the corners are clear.
    SceneRenderer wide(test::sceneWith(
        test::solidImage(100, 50, test::palette::kRed),
        json{{"waterSurface", {{"region", test::box(0, 0, 1, 1)}, {"blurDp", 4}}}}.dump()));
    wide.density = 1;
    const ImageRef patch = wide.waterSurfacePatch({0, 0, 100, 50});
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->width(), 25);  // 100 pixels at 4 dp a pixel
    const RGBA centre = test::pixel(*patch, patch->width() / 2, patch->height() / 2);
    test::expectNear(centre, test::palette::kRed, 1, "centre");
    test::expectNear(test::pixel(*patch, 0, 0), test::palette::kClear, 0, "corner");
    // A master one pixel tall has no two-pixel crop: no patch.
    SceneRenderer flat(test::sceneWith(test::solidImage(100, 1, test::palette::kRed),
                                       json{{"waterSurface", {{"region", test::box(0, 0, 1, 1)}}}}.dump()));
    EXPECT_FALSE(flat.waterSurfacePatch({0, 0, 100, 1}));
}

TEST_F(WaterLightTest, RingsGrowFromEightPercentAndThinOut) {
    // One circle (flatten 1) of final radius 100 points, width 4 dp; alpha 40 so the faint
    // ends of its life still draw solidly. The ring's p is its phase at t = 0.
    const struct {
        double p;
        double radius;  // (0.92 p + 0.08) × 100
        double width;   // (1.2 − 0.5 p) × 4
    } cases[] = {{0.05, 12.6, 4.7}, {0.95, 95.4, 2.9}};
    for (const auto& c : cases) {
        const json rings = {{{"u", 0.5}, {"v", 0.5}, {"radius", 0.5}, {"flatten", 1}, {"widthDp", 4},
                             {"ringCount", 1}, {"phase", c.p}, {"alpha", 40}, {"color", 0xFFFFFF}}};
        SceneRenderer renderer(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack),
                                               json{{"waterRings", rings}}.dump()));
        renderer.density = 1;
        auto canvas = canvasOf(200, test::palette::kBlack);
        renderer.drawWaterRings(*canvas, {0, 0, 200, 200}, 0);
        // Along the row through the centre, the ring covers 100 + radius ± width / 2.
        int first = -1, last = -1;
        for (int x = 100; x < 200; ++x)
            if (test::pixel(*canvas, x, 100).r > 127) {
                if (first < 0) first = x;
                last = x;
            }
        const double inner = 100 + c.radius - c.width / 2, outer = 100 + c.radius + c.width / 2;
        EXPECT_NEAR(first, inner, 1) << c.p;
        EXPECT_NEAR(last + 1, outer, 1) << c.p;
    }
}

// Light over a 0x404040 canvas: warm 0xFF8000, cool 0x0000FF, amount 0.5, one cycle a loop.
TEST_F(WaterLightTest, LightWarmsThenCoolsTheArtwork) {
    const auto lightScene = [](double amount, double cool) {
        return test::sceneWith(test::solidImage(8, 8, test::palette::kBlack),
                               json{{"light", {{"amount", amount}, {"warmColor", 0xFF8000}, {"coolColor", cool}}}}.dump());
    };
    const struct {
        double amount;
        double time;
        RGBA expected;
    } cases[] = {
        {0.5, 3, {192, 128, 64, 255}},  // m = 0.5 adds (0.5, 0.25, 0)
        {0.5, 9, {32, 32, 64, 255}},    // m = −0.5 multiplies by (127, 127, 255) / 255
        {0, 3, {64, 64, 64, 255}},      // no light
    };
    for (const auto& c : cases) {
        SceneRenderer renderer(lightScene(c.amount, 0x0000FF));
        auto canvas = canvasOf(10, {64, 64, 64, 255});
        renderer.drawLight(*canvas, {2, 2, 6, 6}, c.time);
        test::expectNear(test::pixel(*canvas, 5, 5), c.expected, 1, "t " + std::to_string(c.time));
        test::expectNear(test::pixel(*canvas, 0, 0), {64, 64, 64, 255}, 0, "outside the artwork");
    }
    // A black cool colour just past the still zone multiplies by 254/255.
    SceneRenderer renderer(lightScene(0.00041, 0));
    const LightTint tint = renderer.lightTint(9);
    for (const double channel : tint.multiply) EXPECT_DOUBLE_EQ(channel, 254.0 / 255);
    EXPECT_EQ(tint.add, (std::array<double, 3>{0, 0, 0}));
    const LightTint still = SceneRenderer(lightScene(0.0004, 0)).lightTint(9);
    EXPECT_EQ(still.multiply, (std::array<double, 3>{1, 1, 1}));
}

TEST_F(WaterLightTest, AFoamStrokeSitsOnItsBasePointAndRidesTheWarps) {
    // Seed 7, stroke 0: q = 371, whose first five draws (tools/v2_golden_values.py) are below.
    const double r1 = 0.28735997005462466, r2 = 0.17834098209983004, r3 = 0.817281473713009;
    const double r4 = 0.7049886408441449;  // r5 = 0.9676: one cycle more per loop
    const double loop = 12;
    const double time = std::fmod(0.5 - r3 + 1, 1) / 2 * loop;  // u = fract(r3 + 2t / L) = 0.5
    const json foam = {{{"region", test::box(0, 0, 1, 1)}, {"count", 1}, {"seed", 7}, {"lengthDp", 40},
                        {"cyclesPerLoop", 1}, {"alpha", 1}, {"glide", 0.1}, {"color", 0xFFFFFF}}};
    const double length = 40 * (0.6 + 0.8 * r4) * (0.45 + 0.55 * r2);  // depth b = r2
    const auto strokeAt = [&](const json& scene) {
        SceneRenderer renderer(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack), scene.dump()));
        renderer.density = 1;
        auto canvas = canvasOf(200, test::palette::kBlack);
        renderer.drawFoam(*canvas, {0, 0, 200, 200}, time);
        test::keepFrame(*canvas, "foam-stroke");
        return std::pair{litPixels(*canvas, 100), renderer.warpOffset({r1, r2}, time, 1)};
    };
    const auto [still, none] = strokeAt({{"foam", foam}});
    ASSERT_GT(still.weight, 0);
    EXPECT_NEAR(still.centroid().x, 200 * r1, 0.5);
    EXPECT_NEAR(still.centroid().y, 200 * r2 - 0.5, 0.7);  // the arch rises half of 0.06 × length
    EXPECT_NEAR(still.maxX + 1 - still.minX, length + 1.2, 2);  // plus the round caps
    // Other times of its cycle draw it fainter and to the side; at u = 0 not at all.
    const double quiet = (1 - r3) / 2 * loop;
    SceneRenderer renderer(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack), json{{"foam", foam}}.dump()));
    renderer.density = 1;
    auto canvas = canvasOf(200, test::palette::kBlack);
    renderer.drawFoam(*canvas, {0, 0, 200, 200}, quiet);
    EXPECT_EQ(litPixels(*canvas, 0).weight, 0);

    // A SWAY warp over the stroke moves it by the artwork's displacement at its base point.
    const json warps = {{{"kind", "SWAY"}, {"region", test::box(0, 0, 1, 1)}, {"amplitudeDp", 6}, {"cyclesPerLoop", 1}}};
    const auto [moved, offset] = strokeAt({{"foam", foam}, {"warps", warps}});
    ASSERT_GT(std::hypot(offset.x, offset.y), 1);
    EXPECT_NEAR(moved.centroid().x - still.centroid().x, offset.x, 0.5);
    EXPECT_NEAR(moved.centroid().y - still.centroid().y, offset.y, 0.5);
}

}  // namespace
}  // namespace zorvik

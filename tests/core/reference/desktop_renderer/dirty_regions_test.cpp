// Dirty regions: what each module lists, the finishing step (grown, integral, clipped, dropped),
// the blink and shooting-star windows, and that the lists cover what the passes draw.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_rain_glass.h"
#include "helpers/package_builder_v2.h"
#include "helpers/swimmer_paths.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;
using namespace test::palette;

// A 100 × 100 master in a 100 × 100 view: the artwork is the view.
SceneRenderer& dirtyRenderer(std::unique_ptr<SceneRenderer>& held, const std::string& modules) {
    // Builds the renderer into `held` so the caller owns it and the returned reference lives as
    // long as `held`; `modules` is spliced straight after loopSeconds, so it must be empty or
    // begin with a comma.
    held = std::make_unique<SceneRenderer>(
        test::sceneWith(test::solidImage(100, 100, kGrey), R"({"loopSeconds":12)" + modules + "}"));
    return *held;
}

// Always a 100 × 100 view; the three flags switch on the sprite, blink and effect entries of the
// list.
std::vector<Rect> listed(SceneRenderer& renderer, double time, bool sprites, bool blinks, bool effects) {
    return renderer.dirtyRegions(100, 100, time, sprites, blinks, effects);
}

TEST(DirtyRegionsTest, ModulesListTheirRegionsFinishedAndClipped) {
    // Worked numbers: a region 0.1…0.5 × 0.2…0.6 of the 100-point artwork is (10, 20, 40, 40),
    // grown by 2 to (8, 18, 44, 44). Across the edge, 0.9…1.3 × −0.5…0.5 grows to 88…132 × −52…52
    // and clips to (88, 0, 12, 52). Fractional 10.5…50.5 grows to 8.5…52.5, floored and ceiled to
    // 8…53, width 45.
    struct Case {
        const char* name;
        std::string modules;
        bool effects;
        std::vector<Rect> expected;
    } cases[] = {
        {"nothing moves", "", true, {}},
        {"snow adds its region grown by 2", R"(,"atmosphere":[{"kind":"SNOW","region":{"left":0.1,"top":0.2,"right":0.5,"bottom":0.6}}])",
         false, {{8, 18, 44, 44}}},
        {"fireflies only with the effects", R"(,"atmosphere":[{"kind":"FIREFLY","count":3,"sizeDp":2,"region":{"left":0.1,"top":0.2,"right":0.5,"bottom":0.6}}])",
         false, {}},
        {"a region outside the view is dropped", R"(,"atmosphere":[{"kind":"RAIN","region":{"left":1.2,"top":0,"right":1.5,"bottom":1}}])",
         false, {}},
        {"a region across the edge is clipped", R"(,"atmosphere":[{"kind":"RAIN","region":{"left":0.9,"top":-0.5,"right":1.3,"bottom":0.5}}])",
         false, {{88, 0, 12, 52}}},
        {"fractional edges widen to whole points", R"(,"atmosphere":[{"kind":"RAIN","region":{"left":0.105,"top":0.2,"right":0.505,"bottom":0.6}}])",
         false, {{8, 18, 45, 44}}},
        {"the water surface only with the effects", R"(,"waterSurface":{"region":{"left":0,"top":0.5,"right":1,"bottom":0.8}})",
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SceneRenderer> held;
        SceneRenderer& renderer = dirtyRenderer(held, c.modules);
        EXPECT_EQ(listed(renderer, 1, false, false, c.effects), c.expected);
        // Only the case with no modules at all also checks that the single union rect is absent,
        // not merely empty.
        if (c.expected.empty() && c.modules.empty()) {
            EXPECT_FALSE(renderer.dirtyRect(100, 100, 1));
        }
    }
}

TEST(DirtyRegionsTest, EffectsAddFirefliesInsideTheirRegionAndTheWaterGrownByItsReach) {
    std::unique_ptr<SceneRenderer> held;
    SceneRenderer& renderer = dirtyRenderer(
        held, R"(,"atmosphere":[{"kind":"FIREFLY","count":3,"sizeDp":2,"region":{"left":0.1,"top":0.2,"right":0.5,"bottom":0.6}}],)"
              R"("waterSurface":{"region":{"left":0.2,"top":0.5,"right":0.6,"bottom":0.8},"riseDp":3,"swayDp":1})");
    // Points per dp for this artwork; it turns the water's riseDp into points for the expected
    // reach.
    const double d = renderer.pointsPerDp(100, 100, {0, 0, 100, 100});
    const std::vector<Rect> regions = listed(renderer, 1, false, false, true);
    // Three fireflies (count 3) then the water rect: the checks below rely on fireflies being
    // listed first.
    ASSERT_EQ(regions.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // Inside the region grown by the finishing 2 points.
        EXPECT_GE(regions[i].minX(), 8);
        EXPECT_LE(regions[i].maxX(), 52);
        EXPECT_GE(regions[i].minY(), 18);
        EXPECT_LE(regions[i].maxY(), 62);
    }
    // The expected reach counts riseDp (3 × d) and the finishing 2 points; with d = 1 the rect
    // would be (15, 45, 50, 40).
    const double reach = 3 * d + 2;
    EXPECT_EQ(regions[3], (Rect{std::floor(20 - reach), std::floor(50 - reach),
                                std::ceil(60 + reach) - std::floor(20 - reach), std::ceil(80 + reach) - std::floor(50 - reach)}));
    // Only two edges are checked: the union must reach at least as far left and as far down as the
    // water rect.
    const std::optional<Rect> all = renderer.dirtyRect(100, 100, 1);
    ASSERT_TRUE(all);
    EXPECT_LE(all->minX(), regions[3].minX());
    EXPECT_GE(all->maxY(), regions[3].maxY());
}

TEST(DirtyRegionsTest, BlinkListsItsPatchOnlyOnceClosingBeyondTheThreshold) {
    std::unique_ptr<SceneRenderer> held;
    SceneRenderer& renderer = dirtyRenderer(
        held, R"(,"blinks":[{"closedPatchRes":"none.png","closedPatch":{"left":0.3,"top":0.3,"right":0.6,"bottom":0.5},)"
              R"("leftEye":{"left":0.3,"top":0.35,"right":0.4,"bottom":0.4},"rightEye":{"left":0.5,"top":0.35,"right":0.6,"bottom":0.4},)"
              R"("timesInLoop":[0]}],"warps":[{"kind":"SWAY","amplitudeDp":-1.5,"region":{"left":0,"top":0,"right":1,"bottom":1}},)"
              R"({"kind":"SWAY","amplitudeDp":1,"region":{"left":0,"top":0,"right":1,"bottom":1}}])");
    // The blink is read back from the loaded manifest so blinkClosure sees the same entry that
    // dirtyRegions lists.
    const SceneNode blink = renderer.scene->manifest().scene.member("blinks").arrayValue()[0];
    // The last time the closure is at most 0.005, and the next representable time above it.
    double below = 0, above = 0.18;
    ASSERT_LE(renderer.blinkClosure(blink, below), 0.005);
    ASSERT_GT(renderer.blinkClosure(blink, above), 0.005);
    // Halves the interval until `below` and `above` are adjacent doubles (at most 200 steps),
    // keeping closure(below) ≤ 0.005 < closure(above), so the two times straddle the threshold as
    // tightly as doubles allow.
    for (int i = 0; i < 200 && std::nextafter(below, above) < above; ++i) {
        const double middle = below + (above - below) / 2;
        (renderer.blinkClosure(blink, middle) > 0.005 ? above : below) = middle;
    }
    EXPECT_TRUE(listed(renderer, below, false, true, false).empty());
    // Even past the threshold, the blink patch is listed only when the blinks flag is on.
    EXPECT_TRUE(listed(renderer, above, false, false, false).empty());  // not without the blinks
    const std::vector<Rect> regions = listed(renderer, above, false, true, false);
    ASSERT_EQ(regions.size(), 1u);
    const double d = renderer.pointsPerDp(100, 100, {0, 0, 100, 100});
    // 2.5 equals |−1.5| + 1, the two SWAY amplitudes, so the negative amplitude widens the margin
    // just as the positive one does; the finishing 2 points come after.
    const double grow = 2 * d * 2.5 + 2;  // the warp margin, then the finishing step
    // The closed patch spans 30…60 × 30…50 points before growing.
    EXPECT_EQ(regions[0], (Rect{std::floor(30 - grow), std::floor(30 - grow),
                                std::ceil(60 + grow) - std::floor(30 - grow), std::ceil(50 + grow) - std::floor(30 - grow)}));
}

// A period of no loops reads as one, as it does where the star is drawn: the rule once listed
// such a star never, while the compositor drew it every loop.
TEST(DirtyRegionsTest, ShootingStarListsItsPathOnlyWhileActive) {
    // All three period settings must list the same path at the same times.
    for (const char* period : {"", R"(,"periodLoops":0)", R"(,"periodLoops":-2)"}) {
        SCOPED_TRACE(period);
        std::unique_ptr<SceneRenderer> held;
        SceneRenderer& renderer = dirtyRenderer(
            held, std::string(R"(,"shootingStars":[{"fromU":0.7,"fromV":0.1,"toU":0.3,"toV":0.3)") + period + "}]");
        const double d = renderer.pointsPerDp(100, 100, {0, 0, 100, 100});
        // The path is grown by 4 dp of points plus the finishing 2. The star runs from u 0.7 to
        // 0.3, so the rect takes x 30…70 and y 10…30 by their minimum and maximum, not by
        // direction.
        const double grow = 4 * d + 2;
        const Rect path{std::floor(30 - grow), std::floor(10 - grow), std::ceil(70 + grow) - std::floor(30 - grow),
                        std::ceil(30 + grow) - std::floor(10 - grow)};
        // Active from 0.2 × 12 = 2.4 s for 1.7 s, every loop.
        struct Case {
            double time;
            bool active;
        } cases[] = {{2.3, false}, {2.45, true}, {4.05, true}, {4.2, false}, {14.5, true}, {11, false}};
        for (const Case& c : cases) {
            const std::vector<Rect> regions = listed(renderer, c.time, false, false, false);
            EXPECT_EQ(regions, c.active ? std::vector<Rect>{path} : std::vector<Rect>{}) << c.time;
        }
    }
}

// Every pixel a pass changed lies inside one of the listed rects.
void expectCovered(const BitmapContext& canvas, const std::vector<Rect>& regions, double scale, const char* what) {
    // Maps each non-clear pixel's centre to points by dividing by `scale`, and requires at least
    // one such pixel so that an empty pass cannot pass the check.
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            if (test::pixel(canvas, x, y).a == 0) continue;
            ++changed;
            const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
            bool inside = false;
            // Edges are inclusive: a centre exactly on maxX or maxY counts as covered.
            for (const Rect& r : regions) inside |= px >= r.minX() && px <= r.maxX() && py >= r.minY() && py <= r.maxY();
            ASSERT_TRUE(inside) << what << ": pixel " << x << "," << y << " drawn outside every dirty rect";
        }
    EXPECT_GT(changed, 0) << what;
}

TEST(DirtyRegionsTest, FoamAndRingRectsCoverWhatTheirPassesDraw) {
    std::unique_ptr<SceneRenderer> held;
    SceneRenderer& renderer = dirtyRenderer(
        held, R"(,"foam":[{"count":24,"seed":5,"lengthDp":30,"cyclesPerLoop":1,"glide":0.1,"alpha":1,"color":16777215,)"
              R"("region":{"left":0.1,"top":0.5,"right":0.9,"bottom":0.9}}],)"
              R"("waterRings":[{"u":0.5,"v":0.3,"radius":0.2,"ringCount":3,"alpha":1,"widthDp":3,"color":16777215}],)"
              R"("warps":[{"kind":"SWAY","amplitudeDp":4,"cyclesPerLoop":1,"region":{"left":0,"top":0,"right":1,"bottom":1}}])");
    // The artwork is the whole view, so listed rects and drawn pixels share one coordinate space
    // at scale 1.
    const Rect artwork{0, 0, 100, 100};
    for (const double time : {0.5, 3.1, 7.7}) {
        const std::vector<Rect> regions = listed(renderer, time, false, false, false);
        auto canvas = test::flippedCanvas(100, 100);
        // The density is set before drawing so the passes use the same points per dp as the
        // listing.
        renderer.density = renderer.pointsPerDp(100, 100, artwork);
        renderer.drawFoam(*canvas, artwork, time);
        renderer.drawWaterRings(*canvas, artwork, time);
        test::keepFrame(*canvas, "dirty-foam-" + std::to_string(static_cast<int>(time * 10)));
        expectCovered(*canvas, regions, 1, "foam and rings");
    }
}

class DirtyRegionsModelsTest : public test::MainThreadTest {};

TEST_F(DirtyRegionsModelsTest, RainPanesAndSwimmersComeFromTheirModels) {
    // A version-2 package: a 200 × 100 master, a 72 period, one rain pane, and one swimmer on an
    // oval path.
    test::V2PackageBuilder builder;
    builder.setPNGMaster(200, 100);
    builder.addPNG("fish.png", 32, 16);
    builder.document["period"] = 72;
    builder.document["rainGlass"] = json::array({{{"panes", {test::box(0.1, 0.1, 0.4, 0.5)}},
                                                  {"light", {{"u", 0.7}, {"v", 0}}},
                                                  {"beads", 40},
                                                  {"runners", 2}}});
    builder.document["swimmers"] = {
        {{"files", {"fish.png"}}, {"width", 0.2}, {"loopsPerLap", 1}, {"path", test::ovalPath()}}};
    builder.write();
    SceneRenderer renderer(LoadedScene::load(builder.directory()));
    const double width = 200, height = 100;
    const Rect artwork = renderer.artworkRect(width, height);
    const double d = renderer.pointsPerDp(width, height, artwork);
    for (const double time : {1.0, 17.0}) {
        // With every flag off exactly two rects remain, the rain pane first and then the swimmer;
        // the call also builds rainModels and swimmerModels, which the next line needs.
        const std::vector<Rect> regions = renderer.dirtyRegions(width, height, time, false, false, false);
        ASSERT_TRUE(renderer.rainModels && renderer.swimmerModels);
        ASSERT_EQ(regions.size(), 2u);
        // Pane coordinates are scaled by d and offset by the artwork's origin to place them in
        // view points.
        const Rect& pane = (*renderer.rainModels)[0].panes[0];
        const Rect paneRect{artwork.minX() + d * pane.minX(), artwork.minY() + d * pane.minY(), d * pane.width,
                            d * pane.height};
        // The listed rect must reach at least 2 points beyond the pane on its left and bottom
        // edges.
        EXPECT_LE(regions[0].minX(), paneRect.minX() - 2);
        EXPECT_GE(regions[0].maxY(), paneRect.maxY() + 2);
        // The swimmer's pass draws inside its listed bounds.
        auto canvas = test::flippedCanvas(200, 100);
        renderer.density = d;
        // The back and front swimmer passes go onto one canvas, and their combined pixels must lie
        // inside the single swimmer rect.
        for (const bool back : {true, false}) renderer.drawSwimmers(*canvas, back, artwork, time);
        test::keepFrame(*canvas, "dirty-swimmer-" + std::to_string(static_cast<int>(time)));
        expectCovered(*canvas, {regions[1]}, 1, "swimmer");
    }
    // The models were built once and kept.
    const auto models = renderer.swimmerModels;
    renderer.dirtyRegions(width, height, 30, false, false, false);
    EXPECT_EQ(renderer.swimmerModels, models);
}

}  // namespace
}  // namespace zorvik

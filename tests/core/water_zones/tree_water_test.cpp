// A version-2 package with a water zone, through the layer tree and its standard zone services:
// the tree builds a real zone, the frame batch renders it onto its layer, and the composed
// wallpaper closes its loop; a new frame repaints only where the zone's frames can differ.

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/v2_zone_varying.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder_v2.h"
#include "helpers/water_surface.h"
#include "theme_tree.h"

namespace zorvik::testing {
namespace {

constexpr int width = 320, height = 180;

TEST(TreeWaterZone, AWaterZoneBuildsRendersAndClosesItsLoopThroughTheTree) {
    V2Diagnostics::resetAll();
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 4;
    builder.document["period"] = 8;
    builder.addAsset("master.png", test::checkerPNG(width, height), width, height, "png");
    builder.useAsMaster("master.png");
    builder.document["zones"] = nlohmann::json::array(
        {{{"id", "pond"}, {"mode", "water"}, {"fps", 24}, {"displacementPx", 4}, {"period", 8},
          {"region", {{"left", 0.1}, {"top", 0.5}, {"right", 0.9}, {"bottom", 0.95}}},
          {"glint", {{"amount", 0.2}, {"threshold", 0.5}, {"wavelengthPx", 64}, {"cyclesPerPeriod", 2}}},
          {"bands", nlohmann::json::array()}, {"ripples", nlohmann::json::array()},
          {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}});
    builder.write();
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");

    V2SceneResources resources;
    V2LayerTree::Arguments a = themeTreeArguments(theme, width, height, resources);
    const auto tree = V2LayerTree::make(a);
    ASSERT_EQ(tree->zones().size(), 1u);
    const V2ZoneRef zone = tree->zones()[0];
    EXPECT_EQ(zone->id, "pond");
    EXPECT_TRUE(std::dynamic_pointer_cast<V2WaterGlPass>(zone->glPass)->pipeline);

    const LayerRef host = layertest::makeHost(width, height);
    host->addSublayer(tree->root());
    const V2ZoneServices::Submit submit = a.services.makeFrameBatch();
    const auto frameAt = [&](double t) {
        tree->pause(t);
        EXPECT_TRUE(submit({{zone, t}}, true, false, {}));
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return zone->publishedTime == t; }, 20));
        return layertest::render(*host, width, height, hostTime());
    };
    const ImageRef start = frameAt(0), moving = frameAt(1.3), again = frameAt(9.3), end = frameAt(8);
    EXPECT_GT(layertest::differingBytes(*start, *moving), 1000);
    EXPECT_EQ(layertest::differingBytes(*moving, *again), 0);
    EXPECT_EQ(layertest::differingBytes(*start, *end), 0);
}

// A sea whose water ends well above its region's foot, with a ring rising beside the water's
// lower edge: its layer repaints a new frame only within the water and the ring's reach, and
// every frame, tracked into two buffers in turn, is what a full redraw of the wallpaper draws,
// at random times.
TEST(TreeWaterZone, ANewFrameRepaintsOnlyWhereTheWaterAndItsRingsCanChange) {
    V2Diagnostics::resetAll();
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 4;
    builder.document["period"] = 8;
    builder.addAsset("master.png", test::checkerPNG(width, height), width, height, "png");
    builder.useAsMaster("master.png");
    builder.document["zones"] = nlohmann::json::array(
        {{{"id", "sea"}, {"mode", "water"}, {"fps", 24}, {"displacementPx", 3}, {"period", 8},
          {"region", {{"left", 0}, {"top", 0.3}, {"right", 1}, {"bottom", 0.9}}},
          {"mask", {{"polygon", nlohmann::json::array({{{"u", 0}, {"v", 0.32}}, {{"u", 1}, {"v", 0.32}}, {{"u", 1}, {"v", 0.6}},
                                                       {{"u", 0}, {"v", 0.55}}})},
                    {"featherPx", 4}}},
          {"glint", {{"amount", 0.2}, {"threshold", 0.5}, {"wavelengthPx", 64}, {"cyclesPerPeriod", 2}}},
          {"bands", nlohmann::json::array()}, {"ripples", nlohmann::json::array()},
          {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}});
    builder.document["waterRings"] = nlohmann::json::array(
        {{{"u", 0.5}, {"v", 0.63}, {"radius", 0.05}, {"flatten", 0.3}, {"widthDp", 1.5}, {"alpha", 0.6}, {"ringCount", 2},
          {"cyclesPerLoop", 1}, {"color", 0xffffffff}}});
    builder.write();
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");

    V2SceneResources resources;
    V2LayerTree::Arguments a = themeTreeArguments(theme, width, height, resources);
    const auto tree = V2LayerTree::make(a);
    ASSERT_EQ(tree->zones().size(), 1u);
    const V2ZoneRef zone = tree->zones()[0];
    ASSERT_EQ(test::waterOf(zone).rings.size(), 2u);
    const std::optional<PixelRect> varying = zone->layer->varyingContentsRect();
    ASSERT_TRUE(varying);
    EXPECT_EQ(*varying, *V2ZoneVarying::rect(*zone));
    // The water's rows and the ring's below them, not the region's foot.
    const double ringY = 0.63 * height - zone->pixelRect.y;
    EXPECT_GE(varying->y1, static_cast<int>(ringY + 0.05 * width * 0.3));
    EXPECT_LT(varying->y1, static_cast<int>(zone->pixelSize.height) - 20);

    const LayerRef host = layertest::makeHost(width, height);
    host->addSublayer(tree->root());
    const V2ZoneServices::Submit submit = a.services.makeFrameBatch();
    std::mt19937 random(75);
    std::uniform_real_distribution<double> time(0, 8);
    long long repainted = 0;
    expectTrackedFramesEqualFullRedraws(host, width, height, *tree, zone, submit, [&] { return time(random); },
                                        repainted);
    if (HasFatalFailure()) return;
    // Ten new frames, none of them reaching the region's foot.
    EXPECT_LE(repainted, 10LL * width * (varying->height() + 2));
}

}  // namespace
}  // namespace zorvik::testing

/*
 * Tests V2RainGlass::models, which builds one glass model from each rainGlass entry of a loaded
 * version 2 scene and sizes it by the scene's artwork. The first test writes a two-window package
 * and checks that pane fractions become dp and that each window's own keys override the scene's.
 * The second shows that a scene with no windows, or a version 1 package, yields no models.
 */
#include <gtest/gtest.h>

#include "core/package/loaded_scene.h"
#include "core/simulations/v2_rain_glass.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

using nlohmann::json;

TEST(V2RainGlassModels, OneModelPerWindowOfTheLoadedScene) {
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 10;
    builder.document["period"] = 120;
    builder.document["referenceWidth"] = 1000;
    builder.setPNGMaster(200, 100);
    const json pane = {{"left", 0.1}, {"top", 0.2}, {"right", 0.4}, {"bottom", 0.8}};
    // The first window sets only the required keys; the second overrides seed, period, runner
    // count and durations.
    builder.document["rainGlass"] = {
        {{"panes", {pane}}, {"light", {{"u", 0.5}, {"v", 0}}}},
        {{"panes", {pane}}, {"light", {{"u", 0.5}, {"v", 0}}}, {"seed", 9}, {"period", 60}, {"runners", 2}, {"runnerSeconds", 20}, {"beadSeconds", 10}}};
    builder.write();
    const auto scene = LoadedScene::load(builder.directory());

    const auto models = V2RainGlass::models(*scene);
    ASSERT_EQ(models.size(), 2u);
    // The artwork is 1000 dp wide and, like its 2:1 master, 500 dp tall.
    const Rect pane0 = models[0].panes[0];
    // Pane fractions scale by the artwork: left 0.1 × 1000 = 100, top 0.2 × 500 = 100, width 0.3 ×
    // 1000 = 300, height 0.6 × 500 = 300.
    EXPECT_DOUBLE_EQ(pane0.x, 100);
    EXPECT_DOUBLE_EQ(pane0.y, 100);
    EXPECT_DOUBLE_EQ(pane0.width, 300);
    EXPECT_DOUBLE_EQ(pane0.height, 300);
    // Without its own period the window takes the scene's 120, and without a runner count it gets
    // 14 runner slots.
    EXPECT_EQ(models[0].period, 120);
    EXPECT_EQ(models[0].width, 1000);
    EXPECT_EQ(models[0].runnerSlots.size(), 14u);
    EXPECT_EQ(models[1].seed, 9u);
    EXPECT_EQ(models[1].period, 60);
    EXPECT_EQ(models[1].runnerSlots.size(), 2u);
}

TEST(V2RainGlassModels, NoModelsWithoutWindowsOrForVersion1) {
    test::V2PackageBuilder builder;
    test::V2PackageBuilder::writeValid(builder);
    EXPECT_TRUE(V2RainGlass::models(*LoadedScene::load(builder.directory())).empty());

    test::PackageBuilder version1;
    test::PackageBuilder::writeValidVersion1(version1);
    EXPECT_TRUE(V2RainGlass::models(*LoadedScene::load(version1.directory())).empty());
}

}  // namespace
}  // namespace zorvik

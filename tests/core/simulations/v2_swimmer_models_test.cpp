/*
 * Checks that V2Swimmer::models builds one swimmer model for each entry of a loaded version-2
 * scene, in document order, and builds none when the scene lists no swimmers or is version 1. Each
 * test writes a package to disk with a builder and loads it through LoadedScene::load. It then
 * reads the scene height, width, lap, frame size, tail and layer back from the models.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/package/loaded_scene.h"
#include "core/simulations/v2_swimmer.h"
#include "helpers/package_builder_v2.h"
#include "helpers/swimmer_paths.h"

namespace zorvik {
namespace {

using nlohmann::json;

using test::ovalPath;

TEST(V2SwimmerModels, OneModelPerEntryFromTheLoadedScene) {
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 10;
    builder.document["period"] = 60;
    builder.document["referenceWidth"] = 1000;
    builder.setPNGMaster(200, 100);
    builder.addPNG("fish.png", 16, 8);
    builder.addPNG("eel.png", 30, 6);
    builder.addPNG("fin.png", 5, 7);
    const json finned = {
        {"files", {"fish.png"}},
        {"width", 0.05},
        {"loopsPerLap", 2},
        {"path", ovalPath()},
        {"tail", {{"file", "fin.png"}, {"pivot", {{"u", 0}, {"v", 0.5}}}, {"anchor", {{"u", 0.1}, {"v", 0.5}}}}}};
    const json eel = {
        {"files", {"eel.png"}}, {"width", 0.1}, {"loopsPerLap", 3}, {"path", ovalPath()}, {"layer", "midground"}};
    builder.document["swimmers"] = {finned, eel};
    builder.write();
    const auto scene = LoadedScene::load(builder.directory());

    const auto models = V2Swimmer::models(*scene);
    ASSERT_EQ(models.size(), 2u);
    // The artwork is 1000 dp wide and, like its 2:1 master, 500 dp tall.
    EXPECT_EQ(models[0]->height(), 500);
    // Width is the entry's width fraction of referenceWidth: 0.05 x 1000 = 50.
    EXPECT_DOUBLE_EQ(models[0]->width(), 50);
    // The lap is loopSeconds times loopsPerLap: 10 x 2 = 20 s here, and 10 x 3 = 30 s for the eel
    // below.
    EXPECT_EQ(models[0]->lap(), 20);
    EXPECT_EQ(models[0]->frame(), (Size{16, 8}));
    ASSERT_TRUE(models[0]->tail());
    // The tail's size is the pixel size of fin.png as written by the builder, 5 x 7.
    EXPECT_EQ(models[0]->tail()->size, (Size{5, 7}));
    EXPECT_EQ(models[1]->frame(), (Size{30, 6}));
    EXPECT_EQ(models[1]->lap(), 30);
    EXPECT_TRUE(models[1]->midground());
    EXPECT_FALSE(models[1]->tail());
    // An empty optional means validatePath found no reason to reject this 30 s oval lap.
    EXPECT_FALSE(models[1]->validatePath());
}

TEST(V2SwimmerModels, NoModelsWithoutSwimmersOrForVersion1) {
    test::V2PackageBuilder builder;
    test::V2PackageBuilder::writeValid(builder);
    EXPECT_TRUE(V2Swimmer::models(*LoadedScene::load(builder.directory())).empty());

    test::PackageBuilder version1;
    test::PackageBuilder::writeValidVersion1(version1);
    EXPECT_TRUE(V2Swimmer::models(*LoadedScene::load(version1.directory())).empty());
}

}  // namespace
}  // namespace zorvik

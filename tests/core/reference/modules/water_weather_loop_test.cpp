// Whole frames with water, rings, foam, rain and light close their loop (a frame at t equals the
// frame one period later, and two renderers draw the same bytes), and version-1 tables with
// hostile numbers draw without undefined behaviour while the later passes still land.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/package/loaded_scene.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;

class WaterWeatherLoopTest : public test::MainThreadTest {};

const json kBand = {{"fromU", 0.2}, {"toU", 0.8}, {"v", 0.7}, {"lengthU", 0.15}, {"alpha", 0.8}, {"color", 0xFFF0C0}};
const json kRipple = {{"fromU", 0.7}, {"toU", 0.3}, {"v", 0.8}, {"lengthU", 0.1}, {"alpha", 0.9},
                      {"amplitudeV", 0.01}, {"color", 0xFFFFFF}};
const json kRings = {{{"u", 0.4}, {"v", 0.75}, {"radius", 0.1}, {"color", 0xFFFFFF}, {"alpha", 0.6}, {"widthDp", 2}}};

// A water zone over the lower half with a band and a ripple, rings, light, rain on a pane and
// two swimmers (one with a fin, one in the midground): loop 12 s, water period 24 s, glass and
// scene period 72 s.
std::shared_ptr<LoadedScene> version2Weather(test::V2PackageBuilder& builder) {
    builder.setPNGMaster(64, 36);
    builder.addPNG("fish.png", 16, 8);
    builder.addPNG("fin.png", 4, 4);
    builder.document["period"] = 72;
    json band = kBand;
    band["thicknessV"] = 0.02;
    builder.document["zones"] = {{{"id", "pond"},
                                  {"mode", "water"},
                                  {"region", test::box(0.05, 0.5, 0.95, 0.98)},
                                  {"fps", 24},
                                  {"period", 24},
                                  {"displacementPx", 2},
                                  {"bands", {band}},
                                  {"ripples", {kRipple}},
                                  {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}};
    builder.document["waterRings"] = kRings;
    builder.document["light"] = {{"amount", 0.02}, {"warmColor", 0xFF8040}, {"coolColor", 0x4060FF}};
    builder.document["rainGlass"] = {{{"panes", {test::box(0.55, 0.05, 0.95, 0.6)}},
                                      {"light", {{"u", 0.6}, {"v", 0}}},
                                      {"beads", 200},
                                      {"runners", 6}}};
    const json path = {{{"u", 0.8}, {"v", 0.7}}, {{"u", 0.5}, {"v", 0.85}}, {{"u", 0.2}, {"v", 0.7}},
                       {{"u", 0.5}, {"v", 0.6}}};
    builder.document["swimmers"] = {
        {{"files", {"fish.png"}}, {"width", 0.08}, {"loopsPerLap", 2}, {"path", path},
         {"tail", {{"file", "fin.png"}, {"pivot", {{"u", 0}, {"v", 0.5}}}, {"anchor", {{"u", 0.1}, {"v", 0.5}}}}},
         {"alpha", 0.8}},
        {{"files", {"fish.png"}}, {"width", 0.05}, {"loopsPerLap", 3}, {"path", path}, {"layer", "midground"},
         {"phase", 0.4}}};
    builder.write();
    return LoadedScene::load(builder.directory());
}

// A version-1 surface without "loopsPerPeriod" (three loops), rings, foam, streaks and light.
std::shared_ptr<LoadedScene> version1Weather() {
    json band = kBand;
    band["thicknessU"] = 0.02;
    const json scene = {
        {"loopSeconds", 12},
        {"waterSurface", {{"region", test::box(0.05, 0.5, 0.95, 0.98)}, {"bands", {band}}, {"ripples", {kRipple}}}},
        {"waterRings", kRings},
        {"foam",
         {{{"region", test::box(0.1, 0.55, 0.9, 0.95)}, {"count", 40}, {"seed", 3}, {"lengthDp", 30}, {"cyclesPerLoop", 1},
           {"alpha", 0.9}, {"glide", 0.05}, {"color", 0xFFFFFF}}}},
        {"rainGlass", {{{"region", test::box(0, 0, 1, 0.5)}, {"count", 30}}}},
        {"light", {{"amount", 0.3}, {"warmColor", 0xFF8040}, {"coolColor", 0x4060FF}}}};
    return test::sceneWith(test::checkerImage(64, 36, 4), scene.dump());
}

void expectWeatherLoopCloses(const std::shared_ptr<LoadedScene>& scene, double period, const char* name) {
    ASSERT_EQ(scene->period(), period) << name;
    SceneRenderer renderer(scene);
    for (const double time : {2.5, 19.1}) {
        const ImageRef frame = renderer.render(320, 180, time);
        test::keepFrame(*frame, std::string("weather-") + name + "-" + std::to_string(time));
        EXPECT_LE(test::maxChannelDifference(*frame, *renderer.render(320, 180, time + period)), 1)
            << name << " at " << time;
        // One loop later the water stands elsewhere: the period is more than a loop.
        EXPECT_GT(test::maxChannelDifference(*frame, *renderer.render(320, 180, time + 12)), 40)
            << name << " at " << time;
    }
    SceneRenderer other(scene);
    EXPECT_EQ(test::maxChannelDifference(*renderer.render(320, 180, 7.3), *other.render(320, 180, 7.3)), 0) << name;
}

TEST_F(WaterWeatherLoopTest, VersionTwoWeatherRepeatsEveryPeriod) {
    test::V2PackageBuilder builder;
    expectWeatherLoopCloses(version2Weather(builder), 72, "v2");
}

TEST_F(WaterWeatherLoopTest, AVersionOneSurfaceWithoutItsCountRepeatsOverThreeLoops) {
    expectWeatherLoopCloses(version1Weather(), 36, "v1");
}

TEST_F(WaterWeatherLoopTest, HostileVersionOneNumbersDrawAndTheLightStillLands) {
    const std::vector<json> hostile = {
        {{"waterSurface", {{"region", test::box(0, 0, 1, 1)}, {"loopsPerPeriod", 0}, {"bands", {kBand}}}}},
        {{"waterSurface", {{"region", test::box(-1e300, 0, 1e300, 1)}, {"blurDp", 0}, {"feather", -1},
                           {"ripples", {{{"lengthU", 1e300}, {"alpha", 1}, {"phase", 0.5}, {"waves", 1e308}}}},
                           {"bands", {{{"lengthU", 1e300}, {"thicknessU", 1e300}, {"alpha", 1}, {"phase", 0.5}}}}}}},
        {{"waterSurface", {{"region", test::box(0.9, 0.9, 0.1, 0.1)}, {"loopsPerPeriod", -4}, {"riseDp", 1e308}}}},
        {{"foam", {{{"region", test::box(0, 0, 1, 1)}, {"count", -1}, {"seed", 9e18}, {"alpha", 1}, {"lengthDp", 10}}}}},
        {{"foam", {{{"region", test::box(0, 0, 1, 1)}, {"count", 1e12}, {"seed", 9e18}, {"alpha", 1}, {"lengthDp", 1e308},
                    {"cyclesPerLoop", 1e300}}}}},
        {{"foam", {{{"region", test::box(0, 0, 1, 1)}, {"count", 5}, {"seed", -9e18}, {"alpha", 1}, {"lengthDp", 10}}}}},
        {{"rainGlass", {{{"region", test::box(0, 0, 1, 1)}, {"count", -1}, {"seed", 9e18}}}}},
        {{"rainGlass", {{{"region", test::box(0, 0, 1, 1)}, {"count", 1e12}, {"seed", -9e18}, {"cyclesPerLoop", 1e300}}}}},
        {{"waterRings", {{{"ringCount", -1}, {"radius", 0.2}}, {{"ringCount", 1e12}, {"radius", 1e300}, {"alpha", 1}},
                         {{"ringCount", 3}, {"flatten", -1e308}, {"widthDp", 1e308}, {"alpha", 1}}}}},
        {{"waterRings", 5}, {"foam", "x"}, {"waterSurface", 3}, {"rainGlass", {7, nullptr}}},
    };
    for (const json& modules : hostile) {
        json scene = modules;
        scene["loopSeconds"] = 12;
        // Warm light at its peak (t = 3) lands last, over everything above.
        scene["light"] = {{"amount", 0.5}, {"warmColor", 0xFFFFFF}};
        SceneRenderer renderer(test::sceneWith(test::solidImage(16, 9, test::palette::kBlack), scene.dump()));
        ImageRef frame;
        ASSERT_NO_THROW(frame = renderer.render(64, 36, 3)) << modules.dump();
        EXPECT_GE(test::pixel(*frame, 1, 1).g, 127) << modules.dump();
    }
}

}  // namespace
}  // namespace zorvik

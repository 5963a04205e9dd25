// Whole frames of the figure modules close their loop: a frame at t equals the frame one scene
// period later, for a validated version-2 package and for a version-1 scene whose drifters
// stretch the period; and two renderers of one scene draw the same bytes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/package/loaded_scene.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;

class SceneLoopClosureTest : public test::MainThreadTest {};

json box(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// Gusting sprites, blinks timed over a two-loop span, drifters crossing in two loops (one in
// the sky), and flipbooks over two period loops, by keys and by rate: a 24 s period.
std::shared_ptr<LoadedScene> version2Figures(test::V2PackageBuilder& builder) {
    builder.document["loopSeconds"] = 12;
    builder.document["period"] = 24;
    builder.setPNGMaster(64, 36);
    builder.addPNG("sprite.png", 8, 12);
    builder.addPNG("patch.png", 32, 18);  // the master's pixels under the closed patch
    builder.addPNG("drifter.png", 8, 4);
    builder.addPNG("glow.png", 8, 4);
    builder.addPNG("f0.png", 6, 6);
    builder.addPNG("f1.png", 6, 6);
    builder.document["sprites"] = {{{"file", "sprite.png"},
                                    {"u", 0.3},
                                    {"v", 0.6},
                                    {"width", 0.1},
                                    {"pivot", {{"u", 0.5}, {"v", 1}}},
                                    {"swingDegrees", 12},
                                    {"cyclesPerLoop", 1},
                                    {"motion", {{"bobDp", 2}, {"bobsPerLoop", 3}}},
                                    {"gust", {{"minimum", 0.3}, {"loops1", 1}, {"loops2", 2}}}}};
    builder.document["blinks"] = {{{"closedPatchRes", "patch.png"},
                                   {"closedPatch", box(0.25, 0.25, 0.75, 0.75)},
                                   {"leftEye", box(0.3, 0.4, 0.45, 0.5)},
                                   {"rightEye", box(0.55, 0.4, 0.7, 0.5)},
                                   {"timesInSpan", {0.05, 0.55}},
                                   {"periodLoops", 2}}};
    builder.document["drifters"] = {
        {{"file", "drifter.png"},
         {"width", 0.2},
         {"v", 0.2},
         {"loopsPerCrossing", 2},
         {"startU", 0.1},
         {"bobDp", 3},
         {"scaleBreathFraction", 0.1},
         {"fadeU", {0, 0.1, 0.9, 1}},
         {"glow", {{"file", "glow.png"}, {"cycles", {1, 2, 3, 4}}, {"periodLoops", 2}}}},
        {{"file", "drifter.png"}, {"width", 0.1}, {"v", 0.05}, {"loopsPerCrossing", 1}, {"layer", "sky"}}};
    builder.document["flipbooks"] = {
        {{"files", {"f0.png", "f1.png"}},
         {"u", 0.6},
         {"v", 0.6},
         {"width", 0.2},
         {"periodLoops", 2},
         {"keys", {{{"at", 0}, {"file", 0}}, {{"at", 0.5}, {"file", 1}, {"fadeSeconds", 2}}}}},
        {{"files", {"f0.png", "f1.png"}},
         {"u", 0.1},
         {"v", 0.7},
         {"width", 0.2},
         {"periodLoops", 2},
         {"fps", 1},
         {"crossfade", true},
         {"layer", "front"}}};
    builder.write();
    return LoadedScene::load(builder.directory());
}

// Breathing chests, flames, a drifter of two loops per crossing and flipbooks of both forms:
// the period is two loops.
std::shared_ptr<LoadedScene> version1Figures() {
    const ImageRef sheet = test::paintedImage(40, 10, [](int x, int) {
        return test::RGBA{x < 20 ? 255 : 0, 80, x < 20 ? 0 : 255, 255};
    });
    return test::sceneWith(
        test::checkerImage(64, 36, 4),
        R"({"loopSeconds":12,
            "breathingLayers":[{"res":"patch.png","region":{"left":0.1,"top":0.1,"right":0.5,"bottom":0.6},
                                "chest":{"left":0.1,"top":0.3,"right":0.5,"bottom":0.6},"rise":0.05}],
            "candleFlames":[{"res":"flame.png","region":{"left":0.6,"top":0.2,"right":0.7,"bottom":0.5},
                             "wickU":0.65,"wickV":0.5}],
            "drifters":[{"sheet":{"res":"sheet.png","cells":[{"right":0.5,"bottom":1}]},"width":0.2,"v":0.7,
                         "loopsPerCrossing":2,"startU":0.3,"bobDp":2}],
            "flipbooks":[{"sheet":{"res":"sheet.png","cells":[{"right":0.5,"bottom":1},{"left":0.5,"right":1,"bottom":1}]},
                          "region":{"left":0.75,"top":0.6,"right":0.95,"bottom":0.9},"cyclesPerLoop":3},
                         {"files":["patch.png","flame.png"],"fps":0.5,"crossfade":true,"u":0.8,"v":0.1,"width":0.1,
                          "layer":"front"}]})",
        nullptr,
        {{"patch.png", test::checkerImage(20, 20, 2)},
         {"flame.png", test::paintedImage(6, 12, [](int, int y) { return test::RGBA{255, 20 * y, 0, 255}; })},
         {"sheet.png", sheet}});
}

void expectLoopCloses(const std::shared_ptr<LoadedScene>& scene, const char* name) {
    const double period = scene->period();
    ASSERT_EQ(period, 24) << name;
    SceneRenderer renderer(scene);
    for (const double time : {1.5, 13.6, 20.3}) {
        const ImageRef frame = renderer.render(160, 90, time);
        const ImageRef later = renderer.render(160, 90, time + period);
        test::keepFrame(*frame, std::string("loop-") + name + "-" + std::to_string(time));
        EXPECT_LE(test::maxChannelDifference(*frame, *later), 1) << name << " at " << time;
        // Half a period later the figures stand elsewhere, so the equality above means something.
        const ImageRef half = renderer.render(160, 90, time + period / 2);
        EXPECT_GT(test::maxChannelDifference(*frame, *half), 40) << name << " at " << time;
    }
    // A second renderer with cold caches draws the same bytes.
    SceneRenderer other(scene);
    const ImageRef a = renderer.render(160, 90, 13.6), b = other.render(160, 90, 13.6);
    EXPECT_EQ(test::maxChannelDifference(*a, *b), 0) << name;
}

TEST_F(SceneLoopClosureTest, VersionTwoFiguresRepeatEveryPeriod) {
    test::V2PackageBuilder builder;
    expectLoopCloses(version2Figures(builder), "v2");
}

TEST_F(SceneLoopClosureTest, VersionOneFiguresRepeatEveryPeriod) { expectLoopCloses(version1Figures(), "v1"); }

}  // namespace
}  // namespace zorvik

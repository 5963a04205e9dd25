// Swimmers drawn by the reference renderer: which pass draws which swimmer, the body following the
// model's pose (mirrored when it faces back), and body and fin composited as one image.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/simulations/v2_swimmer.h"
#include "helpers/package_builder_v2.h"
#include "helpers/swimmer_paths.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;
using test::RGBA;

class SwimmersTest : public test::MainThreadTest {};

constexpr RGBA kBodyLeft{220, 30, 30, 255};
constexpr RGBA kBodyRight{30, 30, 220, 255};
constexpr RGBA kFin{40, 160, 40, 255};

// A version-2 package of one swimmer entry (its changes over a plain one), whose images are then
// swapped for ones the test knows: a 32 × 16 body red on its left half and blue on its right,
// and an 8 × 8 green fin.
std::shared_ptr<LoadedScene> swimmerScene(const json& changes, RGBA fin = kFin) {
    test::V2PackageBuilder builder;
    builder.setPNGMaster(200, 100);
    builder.addPNG("fish.png", 32, 16);
    json entry = {{"files", {"fish.png"}}, {"width", 0.2}, {"loopsPerLap", 1}, {"path", test::ovalPath()}};
    entry.update(changes);
    if (entry.contains("tail")) builder.addPNG("fin.png", 8, 8);
    if (entry["files"].size() > 1) builder.addPNG("fish2.png", 32, 16);
    builder.document["swimmers"] = {entry};
    if (entry.contains("underwater"))
        builder.document["zones"] = {{{"id", "pond"},
                                      {"mode", "water"},
                                      {"region", {{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}},
                                      {"fps", 24},
                                      {"displacementPx", 2},
                                      {"bands", json::array()},
                                      {"ripples", json::array()},
                                      {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}};
    builder.write();
    const auto loaded = LoadedScene::load(builder.directory());
    ImageMap images = loaded->images();
    images["fish.png"] = test::paintedImage(32, 16, [](int x, int) { return x < 16 ? kBodyLeft : kBodyRight; });
    if (images.count("fin.png")) images["fin.png"] = test::solidImage(8, 8, fin);
    if (images.count("fish2.png")) images["fish2.png"] = test::solidImage(32, 16, kBodyRight);
    return LoadedScene::make(loaded->manifest(), std::move(images), std::make_shared<ManifestV2>(*loaded->v2()));
}

int paintedPixels(const BitmapContext& canvas, RGBA background) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) n += test::pixel(canvas, x, y) != background;
    return n;
}

TEST_F(SwimmersTest, EachSwimmerIsDrawnInItsOwnPassAndNeverUnderWater) {
    const struct {
        const char* name;
        json changes;
        bool midgroundPass;
        bool otherPass;
    } cases[] = {
        {"plain", json::object(), false, true},
        {"two frames cross-fading", {{"files", {"fish.png", "fish2.png"}}, {"crossfade", true}}, false, true},
        {"midground", {{"layer", "midground"}}, true, false},
        {"under water", {{"underwater", {{"zone", "pond"}}}}, false, false},
    };
    for (const auto& c : cases) {
        SceneRenderer renderer(swimmerScene(c.changes));
        renderer.density = renderer.pointsPerDp(200, 100, {0, 0, 200, 100});
        for (const bool midground : {true, false}) {
            auto canvas = test::filledCanvas(200, test::palette::kWhite);
            renderer.drawSwimmers(*canvas, midground, {0, 0, 200, 100}, 2);
            EXPECT_EQ(paintedPixels(*canvas, test::palette::kWhite) > 50, midground ? c.midgroundPass : c.otherPass)
                << c.name << ", midground pass " << midground;
        }
    }
    // A version-1 scene has no swimmers, whatever its scene node says.
    SceneRenderer version1(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack),
                                           json{{"swimmers", {{{"files", {"fish.png"}}, {"width", 0.2}}}}}.dump()));
    auto canvas = test::filledCanvas(50, test::palette::kWhite);
    version1.drawSwimmers(*canvas, false, {0, 0, 50, 50}, 2);
    EXPECT_EQ(paintedPixels(*canvas, test::palette::kWhite), 0);
    EXPECT_FALSE(version1.swimmerModels);
}

TEST_F(SwimmersTest, TheBodyFollowsThePoseAndIsMirroredFacingBack) {
    const auto scene = swimmerScene(json::object());
    SceneRenderer renderer(scene);
    const Rect artwork{0, 0, 400, 200};
    renderer.density = renderer.pointsPerDp(400, 200, artwork);
    const auto model = V2Swimmer::models(*scene).front();
    const double d = renderer.density;
    int facings[2] = {0, 0};
    for (double t = 0.3; t < model->lap(); t += model->lap() / 7) {
        const V2Swimmer::Pose pose = model->pose(t);
        if (pose.squash < 0.99) continue;  // not in a turn: a full-width body to sample
        ++facings[pose.facing < 0];
        auto canvas = test::filledCanvas(400, test::palette::kWhite);
        renderer.drawSwimmers(*canvas, false, artwork, t);
        // Points a quarter of the body in from either end, through the pose's transform.
        const Rect body = model->bodyRect(d);
        const Point origin = V2Swimmer::origin(pose, artwork, d);
        const AffineTransform transform = model->bodyTransform(pose);
        for (const auto& [u, colour] : {std::pair{0.25, kBodyLeft}, std::pair{0.75, kBodyRight}}) {
            const Point p = transform.apply({body.x + u * body.width, body.midY()});
            test::expectNear(test::pixel(*canvas, int(origin.x + p.x), int(origin.y + p.y)), colour, 8,
                             "facing " + std::to_string(pose.facing) + " at " + std::to_string(t));
        }
        // Facing back, the frame's left half lies on the right of the pivot along the heading.
        const Point left = transform.apply({body.x + 0.25 * body.width, body.midY()});
        EXPECT_EQ(left.x > 0, pose.facing < 0) << t;
    }
    EXPECT_GT(facings[0], 0);
    EXPECT_GT(facings[1], 0);
}

TEST_F(SwimmersTest, BodyAndFinShowNoDarkerOverlapAtHalfAlpha) {
    // Fin and body of one colour, the body at half alpha: the fin overlapping the body must not
    // darken it (one layer at the pose's alpha, not two draws of half alpha).
    const json tail = {{"file", "fin.png"}, {"pivot", {{"u", 0.5}, {"v", 0.5}}}, {"anchor", {{"u", 0.25}, {"v", 0.5}}}};
    const auto scene = swimmerScene({{"tail", tail}, {"alpha", 0.5}}, kBodyLeft);
    SceneRenderer renderer(scene);
    const Rect artwork{0, 0, 400, 200};
    renderer.density = renderer.pointsPerDp(400, 200, artwork);
    const auto model = V2Swimmer::models(*scene).front();
    const double t = 1.1;
    const V2Swimmer::Pose pose = model->pose(t);
    ASSERT_NEAR(pose.alpha, 0.5, 1e-9);
    auto canvas = test::filledCanvas(400, test::palette::kWhite);
    renderer.drawSwimmers(*canvas, false, artwork, t);
    test::keepFrame(*canvas, "swimmer-fin");
    const double d = renderer.density;
    const Point origin = V2Swimmer::origin(pose, artwork, d);
    const AffineTransform body = model->bodyTransform(pose);
    const Rect rect = model->bodyRect(d);
    // The fin (an eighth of the body's width either side) sits a quarter in on the red half;
    // a point nearer the end is body alone.
    const Point under = body.apply({rect.x + 0.25 * rect.width, rect.midY()});
    const Point beside = body.apply({rect.x + 0.06 * rect.width, rect.midY()});
    const RGBA overlap = test::pixel(*canvas, int(origin.x + under.x), int(origin.y + under.y));
    const RGBA alone = test::pixel(*canvas, int(origin.x + beside.x), int(origin.y + beside.y));
    test::expectNear(alone, {238, 143, 143, 255}, 3, "body at half alpha over white");
    test::expectNear(overlap, alone, 2, "fin over body");
}

}  // namespace
}  // namespace zorvik

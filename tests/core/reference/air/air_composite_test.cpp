// The air modules inside whole frames: a version-2 package with every kind closes its period and
// draws the same bytes in two renderers, another seed draws differently, and a version-1 scene of
// hostile numbers draws without faults while the later passes still land.

#include <gtest/gtest.h>

#include <string>

#include "core/package/loaded_scene.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/air/air_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;

// Builds a region node whose four edges are fractions of the artwork, in the left, top, right,
// bottom order that every caller below passes.
json region(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// A 12 s loop in a 24 s period: every kind of particle (leaves and flying fireflies among them),
// twinkles and shooting stars on both layers, steam and a flock crossing over two loops.
std::shared_ptr<LoadedScene> everyKind(test::V2PackageBuilder& b, double seed) {
    // The master's 160-pixel width matches the referenceWidth set below, and the test renders at
    // 320 × 180, twice that size.
    b.setPNGMaster(160, 90);
    // The sheet is 16 × 8 so the leaf entry's two 8 × 8 cells, at x 0 and x 8, both fit inside it.
    b.addPNG("leaves.png", 16, 8, test::PNGKind::rgba);
    json& d = b.document;
    d["loopSeconds"] = 12;
    d["period"] = 24;
    d["referenceWidth"] = 160;
    json particles = json::array();
    int k = 0;
    // Each kind gets its own column 0.11 wide, stepping 0.12, so columns never overlap: k = 7
    // spans 0.86 to 0.97.
    for (const char* kind : {"SNOW", "EMBER", "STAR", "PETAL", "RAIN", "STEAM", "SEED", "FIREFLY"}) {
        // k is incremented here, before the seed is built, so the eight seeds run from seed + 1 to
        // seed + 8. behindSprites then alternates, false for SNOW (k = 1) and true for EMBER (k =
        // 2), putting four kinds in each pass.
        const double left = 0.02 + 0.12 * k++;
        particles.push_back({{"kind", kind}, {"region", region(left, 0.05, left + 0.11, 0.7)}, {"count", 24},
                             {"seed", seed + k}, {"sizeDp", 2.5}, {"color", 0xFFD0A0}, {"cyclesPerLoop", 2},
                             {"behindSprites", k % 2 == 0}});
    }
    // A second firefly entry that flies (flight, flightCycles) along the lower band, seeded with
    // the scene seed itself so a reseed moves it too.
    particles.push_back({{"kind", "FIREFLY"}, {"region", region(0.1, 0.6, 0.9, 0.95)}, {"count", 8}, {"seed", seed},
                         {"sizeDp", 3}, {"color", 0xFFF080}, {"flight", 0.3}, {"flightCycles", 2}});
    // A full-frame leaf entry that reads two cells from leaves.png and has two source points; it
    // needs the sheet added above to draw at all.
    particles.push_back({{"kind", "LEAF"}, {"region", region(0.0, 0.0, 1.0, 1.0)}, {"count", 4}, {"seed", seed},
                         {"sizeDp", 8}, {"sheet", "leaves.png"}, {"lifeLoops", 1},
                         {"cells", {{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}},
                                    {{"x", 8}, {"y", 0}, {"width", 8}, {"height", 8}}}},
                         {"sources", {{{"u", 0.3}, {"v", 0.1}}, {{"u", 0.7}, {"v", 0.2}}}}});
    d["particles"] = particles;
    // The second twinkle's phase is the seed, so reseeding shifts it as well as the particles.
    d["twinkles"] = {{{"u", 0.2}, {"v", 0.15}, {"sizeDp", 3}, {"layer", "sky"}},
                     {{"u", 0.7}, {"v", 0.1}, {"sizeDp", 2}, {"phase", seed}, {"color", 0xFFE0C0}}};
    // The second star runs every two loops from halfway through, which still fits inside the 24 s
    // period.
    d["shootingStars"] = {{{"fromU", 0.1}, {"fromV", 0.1}, {"toU", 0.8}, {"toV", 0.3}, {"layer", "sky"}},
                          {{"fromU", 0.9}, {"fromV", 0.2}, {"toU", 0.3}, {"toV", 0.4}, {"at", 0.5},
                           {"periodLoops", 2}}};
    d["steam"] = {{{"u", 0.5}, {"v", 0.9}, {"width", 0.1}, {"height", 0.5}, {"volumes", 5}, {"bold", true}}};
    // A crossing of two 12 s loops lasts 24 s, the same as the period set above, so the flock
    // repeats once per period.
    d["flocks"] = {{{"kind", "BIRD"}, {"region", region(0.1, 0.1, 0.9, 0.5)}, {"count", 10}, {"sizeDp", 4},
                    {"color", 0x202020}, {"seed", seed}, {"loopsPerCrossing", 2}}};
    // The package is written to bytes and loaded like any other, so the manifest parser sees these
    // values too.
    return LoadedScene::load(b.write());
}

// Three separate builders, because each package is written on its own: twin reuses seed 3, and
// other uses seed 4.
TEST(AirCompositeTest, AVersionTwoSceneOfEveryKindClosesItsPeriod) {
    test::V2PackageBuilder package, twin, other;
    const auto scene = everyKind(package, 3);
    ASSERT_TRUE(scene->v2());
    ASSERT_EQ(scene->period(), 24);
    SceneRenderer renderer(scene);
    SceneRenderer second(everyKind(twin, 3));
    SceneRenderer reseeded(everyKind(other, 4));
    // One moment in each of the two loops (3.25 s and 14.1 s), so both halves of the 24 s period
    // are compared.
    for (const double t : {3.25, 14.1}) {
        const ImageRef now = renderer.render(320, 180, t);
        test::keepFrame(*now, "air-every-kind-" + std::to_string(int(t)));
        // A whole period later the frame must match to within one step per channel, which allows
        // for rounding.
        EXPECT_LE(test::maxChannelDifference(*now, *renderer.render(320, 180, t + 24)), 1) << t;
        const ImageRef again = second.render(320, 180, t);
        // A second renderer, loaded from its own package with the same seed, must give identical
        // bytes, so nothing held by the first renderer may change what it draws.
        EXPECT_EQ(test::maxChannelDifference(*now, *again), 0) << "two renderers, the same bytes";
        // A reseeded scene must differ by more than 16 in some channel at both moments.
        EXPECT_GT(test::maxChannelDifference(*now, *reseeded.render(320, 180, t)), 16) << "another seed";
    }
    EXPECT_FALSE(renderer.renderingError);
}

TEST(AirCompositeTest, HostileVersionOneNumbersDrawWithoutFaults) {
    // Negative counts, counts of 1e12, seeds near ±9e18, sizes and cycles of 1e300 to 1e308, an
    // unbounded region, a bare number among the twinkles, zero periods and durations, and flocks
    // missing their kind or region, followed by one full-alpha ray.
    const std::string hostile = R"({"loopSeconds":12,
        "atmosphere":[
          {"kind":"SNOW","count":-1,"seed":1,"sizeDp":4,"region":{"left":0,"top":0,"right":1,"bottom":1}},
          {"kind":"EMBER","count":1e12,"seed":9e18,"sizeDp":2,"region":{"left":0,"top":0,"right":0.5,"bottom":0.5}},
          {"kind":"FIREFLY","count":1e12,"seed":-9e18,"sizeDp":1,"flight":0.2,"flightCycles":1e12,
           "region":{"left":0.5,"top":0.5,"right":0.6,"bottom":0.6}},
          {"kind":"SEED","count":3,"seed":1e300,"sizeDp":1e300,"region":{"left":0,"top":0,"right":1,"bottom":1}},
          {"kind":"PETAL","count":3,"cyclesPerLoop":1e308,"sizeDp":4,"region":{"left":-1e308,"top":0,"right":1e308,"bottom":1}},
          {"kind":"PETAL","count":3,"cyclesPerLoop":1e308,"sizeDp":4,"region":{"left":0,"top":0,"right":1,"bottom":1}},
          {"kind":"LEAF","count":1e12,"sheet":"master.png","region":{"left":0,"top":0,"right":1,"bottom":1}}],
        "steam":[{"u":0.5,"v":0.5,"width":0.1,"height":0.2,"volumes":1e12,"tailFade":0},
                 {"u":0.5,"v":0.5,"width":0.1,"height":0.2,"volumes":-1}],
        "twinkles":[{"u":0.5,"v":0.5,"cyclesPerLoop":1e308,"sizeDp":-3}, 12],
        "shootingStars":[{"fromU":0,"fromV":0,"toU":1,"toV":1,"periodLoops":0,"durationSeconds":0},
                         {"fromU":0,"fromV":0,"toU":1,"toV":1,"periodLoops":0}],
        "flocks":[{"kind":"BIRD","count":1e12,"seed":9e18,"sizeDp":2,"loopsPerCrossing":0,
                   "region":{"left":0,"top":0,"right":1,"bottom":0.3}},
                  {"count":-1,"seed":9e18,"sizeDp":2},
                  {"count":1e12,"seed":-9e18,"sizeDp":2,"region":{"left":0,"top":0,"right":1,"bottom":0.3}}],
        "rays":{"originU":0,"originV":0,"rayCount":1,"spreadDegrees":0,"directionDegrees":45,"alpha":1,"color":16711680}})";
    // The 64 × 36 image is rendered at 128 × 72 below, twice its size.
    SceneRenderer renderer(test::sceneWith(test::solidImage(64, 36, {0, 0, 80, 255}), hostile));
    // A crossing of 0 loops reads as 1; the rays' one shimmer cycle needs two loops.
    EXPECT_EQ(renderer.scene->period(), 24);
    ImageRef frame;
    // ASSERT here, because the checks that follow need a frame to read.
    ASSERT_NO_THROW(frame = renderer.render(128, 72, 2.9));
    test::keepFrame(*frame, "air-hostile");
    // The last air pass still lands after them: the lone ray from the top left corner adds red.
    EXPECT_GT(test::pixel(*frame, 20, 20).r, 60);
    // Counts are cut at eight times the version-2 limit: 4096 particles, five samples each.
    EXPECT_EQ(renderer.randomSampleCache.count("9000000000000000000:20480"), 1u);
    // The cache key pairs the seed with the sample count, so the seed-1 snow entry with count −1
    // asks for zero samples.
    EXPECT_EQ(renderer.randomSampleCache.count("1:0"), 1u) << "a negative count draws nothing";

    // Version-2 snow and embers take their seeds into per-particle generators: they wrap.
    SceneRenderer marks(test::v2SceneWith(R"({"loopSeconds":12,"atmosphere":[
          {"kind":"SNOW","count":1e12,"seed":9e18,"sizeDp":1,"region":{"left":0,"top":0,"right":1,"bottom":1}},
          {"kind":"EMBER","count":600,"seed":-9e18,"sizeDp":1,"region":{"left":0,"top":0,"right":1,"bottom":1}}]})"));
    // Only the front pass is drawn, with fireflies on. Neither entry is marked behind, so both
    // land in that pass.
    auto canvas = test::flippedCanvas(64, 64);
    marks.density = 1;
    marks.drawAtmosphere(*canvas, false, true, {0, 0, 64, 64}, 3.1);
    // Some pixel must be painted, so seeds at ±9e18 still place particles on the canvas.
    EXPECT_GT(test::paintedPixels(*canvas), 0);

    // Rays alone, in three forms: an enormous count, spread and cycle rate; a negative count; and
    // an enormous alpha and origin.
    for (const char* rays : {R"({"rayCount":1e12,"spreadDegrees":1e308,"alpha":0.4,"color":16777215,"cyclesPerLoop":1e308})",
                             R"({"rayCount":-1,"alpha":0.4})", R"({"rayCount":3,"alpha":1e308,"originU":1e308})"}) {
        SceneRenderer fan(test::sceneWith(test::solidImage(64, 36, {0, 0, 80, 255}),
                                          std::string(R"({"loopSeconds":12,"rays":)") + rays + "}"));
        // Only the absence of an exception is checked here; the pixels of these fans are not
        // compared.
        EXPECT_NO_THROW(fan.render(128, 72, 2.9)) << rays;
    }
}

}  // namespace
}  // namespace zorvik

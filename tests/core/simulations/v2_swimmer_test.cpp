#include "core/simulations/v2_swimmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace zorvik {
namespace {

constexpr double kW = 1000;  // reference width
constexpr double kH = 500;   // scene height: a 2:1 artwork

SceneNode sceneNode(const std::string& text) {
    return SceneNode::decode(text);
}

// An oval traced with n points, starting start radians past its right end, going toward larger
// v first (downward on the artwork).
std::string ovalPathText(double cu = 0.5, double cv = 0.5, double ru = 0.3, double rv = 0.1, int n = 8,
                     double start = std::numbers::pi / 8) {
    std::string path = "[";
    for (int i = 0; i < n; ++i) {
        const double a = start + 2 * std::numbers::pi * i / n;
        path += (i ? "," : "") + std::string("{\"u\":") + std::to_string(cu + ru * std::cos(a)) +
                ",\"v\":" + std::to_string(cv + rv * std::sin(a)) + "}";
    }
    return path + "]";
}

V2Swimmer make(const std::string& extra, const std::string& path = ovalPathText(), double loop = 10) {
    const auto spec = sceneNode(R"({"files":["a.png"],"width":0.1,"loopsPerLap":1,"path":)" + path +
                           (extra.empty() ? "" : "," + extra) + "}");
    return V2Swimmer(spec, std::nullopt, kW, kH, loop, Size{64, 32});
}

TEST(V2SwimmerSpec, AbsentKeysTakeTheModelDefaults) {
    const auto fish = make("");
    EXPECT_EQ(fish.files(), std::vector<std::string>{"a.png"});
    EXPECT_EQ(fish.frame(), (Size{64, 32}));
    EXPECT_EQ(fish.pivot(), (Point{0.5, 0.5}));
    EXPECT_EQ(fish.heading(), 0);
    EXPECT_DOUBLE_EQ(fish.width(), 100);
    EXPECT_EQ(fish.height(), kH);
    EXPECT_DOUBLE_EQ(fish.lap(), 10);
    EXPECT_EQ(fish.phase(), 0);
    EXPECT_FALSE(fish.midground());
    EXPECT_EQ(fish.alpha(), 1);
    EXPECT_EQ(fish.perspective(), 0);
    EXPECT_DOUBLE_EQ(fish.maxTilt(), 25 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(fish.sway(), 2 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(fish.turnSeconds(), 0.7);
    EXPECT_DOUBLE_EQ(fish.turnScale(), 0.15);
    EXPECT_EQ(fish.turnDive(), 0);
    EXPECT_FALSE(fish.crossfade());
    EXPECT_EQ(fish.imageCount(), 1);
    EXPECT_DOUBLE_EQ(fish.speedVariation(), 0.3);
    EXPECT_FALSE(fish.tail());
    EXPECT_FALSE(fish.underwater());
    // tailHz 0.8 over a 10 s lap; one frame has no tail swing.
    EXPECT_EQ(fish.beats(), 8);
    EXPECT_EQ(fish.tailCenter(), 0);
    EXPECT_EQ(fish.tailAmplitude(), 0);
    // bobDp 0 gives silent bob terms.
    EXPECT_EQ(fish.bobs()[0].a, 0);
    EXPECT_EQ(fish.bobs()[1].a, 0);
}

TEST(V2SwimmerSpec, KeysOverrideDefaults) {
    const auto spec = sceneNode(R"({"files":["a.png","b.png","c.png"],"width":0.05,"loopsPerLap":3,"path":)" + ovalPathText() +
                           R"(,"pivot":{"u":0.2,"v":0.7},"heading":30,"phase":0.25,"layer":"midground",
        "alpha":0.5,"perspective":2,"maxTiltDegrees":40,"swayDegrees":4,"turnSeconds":1.5,"turnScale":0.3,
        "turnDive":0.4,"crossfade":true,"tailSweep":0.5})");
    const V2Swimmer fish(spec, Size{7, 9}, kW, kH, 2, Size{10, 20});
    EXPECT_EQ(fish.pivot(), (Point{0.2, 0.7}));
    EXPECT_DOUBLE_EQ(fish.heading(), std::numbers::pi / 6);
    EXPECT_DOUBLE_EQ(fish.width(), 50);
    EXPECT_DOUBLE_EQ(fish.lap(), 6);
    EXPECT_EQ(fish.phase(), 0.25);
    EXPECT_TRUE(fish.midground());
    EXPECT_DOUBLE_EQ(fish.maxTilt(), 40 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(fish.sway(), 4 * std::numbers::pi / 180);
    EXPECT_EQ(fish.turnSeconds(), 1.5);
    EXPECT_EQ(fish.turnDive(), 0.4);
    // Three crossfaded frames show 4 x 3 - 3 images; the middle frame is index 1.
    EXPECT_EQ(fish.imageCount(), 9);
    EXPECT_EQ(fish.tailCenter(), 1);
    EXPECT_EQ(fish.tailAmplitude(), 0.5);
    // No "tail" key: the fin size argument is ignored.
    EXPECT_FALSE(fish.tail());
}

TEST(V2SwimmerSpec, CrossfadeWithOneFrameKeepsOneImage) {
    EXPECT_EQ(make(R"("crossfade":true)").imageCount(), 1);
}

TEST(V2SwimmerSpec, TailReadsItsPointsAndFallsBackToAUnitSize) {
    const auto tail = R"("tail":{"file":"fin.png","pivot":{"u":0.1,"v":0.9},"anchor":{"u":0.8}})";
    const auto noSize = make(tail);
    ASSERT_TRUE(noSize.tail());
    EXPECT_EQ(noSize.tail()->file, "fin.png");
    EXPECT_EQ(noSize.tail()->size, (Size{1, 1}));
    EXPECT_EQ(noSize.tail()->pivot, (Point{0.1, 0.9}));
    EXPECT_EQ(noSize.tail()->anchor, (Point{0.8, 0}));  // a missing component reads 0
    EXPECT_DOUBLE_EQ(noSize.tail()->sweep, 9 * std::numbers::pi / 180);

    const auto spec = sceneNode(R"({"files":["a.png"],"width":0.1,"loopsPerLap":1,"path":)" + ovalPathText() + "," + tail + "}");
    const V2Swimmer sized(spec, Size{12, 6}, kW, kH, 10, Size{64, 32});
    EXPECT_EQ(sized.tail()->size, (Size{12, 6}));
}

TEST(V2SwimmerSpec, NullPivotTailAndUnderwaterCountAsAbsent) {
    const auto fish = make(R"("pivot":null,"tail":null,"underwater":null)");
    EXPECT_EQ(fish.pivot(), (Point{0.5, 0.5}));
    EXPECT_FALSE(fish.tail());
    EXPECT_FALSE(fish.underwater());
}

TEST(V2SwimmerUnderwater, ReadsOverTheDefaultLook) {
    struct Case {
        const char* underwater;
        std::optional<std::string> zone;
        double refraction;
    };
    const Case cases[] = {
        {"{}", std::nullopt, 0},
        {R"({"zone":"","refraction":2})", std::nullopt, 0},  // an empty zone is no zone
        {R"({"zone":"lake"})", "lake", 1},
        {R"({"zone":"lake","refraction":2.5})", "lake", 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.underwater);
        const auto fish = make(std::string(R"("underwater":)") + c.underwater);
        ASSERT_TRUE(fish.underwater());
        EXPECT_EQ(fish.underwater()->zone, c.zone);
        EXPECT_EQ(fish.underwater()->refraction, c.refraction);
        EXPECT_EQ(fish.underwater()->depth, 0.3);
        EXPECT_EQ(fish.underwater()->tint, (std::array<double, 3>{0.55, 0.66, 0.75}));
    }

    const auto look = make(R"("underwater":{"depth":0.9,"softenPx":3,"threshold":0.5,"tint":-16711936})");
    // -16711936 is 0xFF00FF00 written signed: the top byte is ignored, the RGB is pure green.
    EXPECT_EQ(look.underwater()->tint, (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(look.underwater()->depth, 0.9);
    EXPECT_EQ(look.underwater()->soften, 3);
    EXPECT_EQ(look.underwater()->threshold, 0.5);
    EXPECT_EQ(look.underwater()->clarity, 0.8);
}

TEST(V2SwimmerPath, ThreePointsCloseIntoThreeSegments) {
    const auto fish = make("", R"([{"u":0.2,"v":0.2},{"u":0.8,"v":0.3},{"u":0.5,"v":0.8}])");
    ASSERT_EQ(fish.segments().size(), 3u);
    ASSERT_EQ(fish.lengths().size(), 193u);
    EXPECT_EQ(fish.lengths().front(), 0);
    EXPECT_EQ(fish.length(), fish.lengths().back());
    for (std::size_t i = 1; i < fish.lengths().size(); ++i) EXPECT_GT(fish.lengths()[i], fish.lengths()[i - 1]);

    // The path passes through its points in order and closes on the first.
    const Point start = fish.position(0);
    EXPECT_NEAR(start.x, 200, 1e-9);
    EXPECT_NEAR(start.y, 100, 1e-9);
    const Point second = fish.position(fish.lengths()[64]);
    EXPECT_NEAR(second.x, 800, 1e-6);
    EXPECT_NEAR(second.y, 150, 1e-6);
    const Point end = fish.position(fish.length());
    EXPECT_NEAR(end.x, start.x, 1e-9);
    EXPECT_NEAR(end.y, start.y, 1e-9);
    // A negative arc length is that far before the end.
    const Point before = fish.position(-10), fromEnd = fish.position(fish.length() - 10);
    EXPECT_NEAR(before.x, fromEnd.x, 1e-6);
    EXPECT_NEAR(before.y, fromEnd.y, 1e-6);
    // The table measures the curve: a chord is never longer than the arc it spans.
    EXPECT_GE(fish.lengths()[64], std::hypot(600.0, 50.0));
}

TEST(V2SwimmerPath, ArcLengthOfACircleMatchesItsCircumference) {
    const auto fish = make("", ovalPathText(0.5, 0.5, 0.2, 0.4, 16, 0));  // a circle of radius 200 on the 2:1 artwork
    EXPECT_NEAR(fish.length(), 2 * std::numbers::pi * 200, 2 * std::numbers::pi * 200 * 0.003);
    // Equal arc lengths are equal angles on a circle: a quarter of the way round is 90 degrees on.
    const Point quarter = fish.position(fish.length() / 4);
    EXPECT_NEAR(quarter.x, 500, 2);
    EXPECT_NEAR(quarter.y, 450, 2);
}

TEST(V2SwimmerPath, CoincidentPointsStayFinite) {
    const auto fish = make("", R"([{"u":0.2,"v":0.2},{"u":0.2,"v":0.2},{"u":0.6,"v":0.5}])");
    for (double s : fish.lengths()) EXPECT_TRUE(std::isfinite(s));
    EXPECT_TRUE(std::isfinite(fish.position(fish.length() / 3).x));
}

TEST(V2SwimmerPath, HorizontalOvalTurnsTwiceAndIsSwimmable) {
    const auto fish = make("", ovalPathText(0.5, 0.4, 0.3, 0.1));
    ASSERT_EQ(fish.reversals().size(), 2u);
    EXPECT_LT(fish.reversals()[0], fish.reversals()[1]);
    // Starting just past the right end, the fish first swims toward smaller x; it turns at the
    // left end to face +1, then at the right end to face -1.
    EXPECT_EQ(fish.facings(), (std::vector<double>{1, -1}));
    for (double r : fish.reversals()) {
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 1);
    }
    // The turns sit at the curve's left and right ends.
    double minX = 1e9, maxX = -1e9;
    for (int i = 0; i < 4096; ++i) {
        const double x = fish.position(fish.length() * i / 4096).x;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    EXPECT_NEAR(fish.position(fish.length() * fish.warp(fish.reversals()[0])).x, minX, 1e-3);
    EXPECT_NEAR(fish.position(fish.length() * fish.warp(fish.reversals()[1])).x, maxX, 1e-3);
    EXPECT_NEAR(fish.centerV(), 0.4, 1e-3);
    EXPECT_FALSE(fish.validatePath());
}

TEST(V2SwimmerPath, ReportsEachOfTheThreeReasons) {
    struct Case {
        const char* name;
        std::string extra;
        std::string path;
        double loop;
        const char* reason;
    };
    const Case cases[] = {
        // Straight up and down: the horizontal motion never reverses.
        {"never turns", "", R"([{"u":0.5,"v":0.2},{"u":0.5,"v":0.5},{"u":0.5,"v":0.8}])", 10,
         "the path must turn back horizontally"},
        // A 1 s lap turns about every half second.
        {"turns too close", "", ovalPathText(), 1, "two turns closer than turnSeconds"},
        {"turns too close for a slow turn", R"("turnSeconds":3)", ovalPathText(), 5, "two turns closer than turnSeconds"},
        // A zigzag climbing at 60-odd degrees: its middle stretches never level out.
        {"steep", "",
         R"([{"u":0.5,"v":0.98},{"u":0.55,"v":0.78},{"u":0.45,"v":0.58},{"u":0.55,"v":0.38},{"u":0.45,"v":0.18},
             {"u":0.2,"v":0.1},{"u":0.2,"v":0.9}])",
         30, "between two turns the path must level out within maxTiltDegrees of horizontal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fish = make(c.extra, c.path, c.loop);
        EXPECT_EQ(fish.validatePath().value_or("(swimmable)"), c.reason);
    }
    // The zigzag passes once the tilt limit allows its slope.
    const auto relaxed = make(R"("maxTiltDegrees":60)",
                              R"([{"u":0.5,"v":0.98},{"u":0.55,"v":0.78},{"u":0.45,"v":0.58},{"u":0.55,"v":0.38},
                                  {"u":0.45,"v":0.18},{"u":0.2,"v":0.1},{"u":0.2,"v":0.9}])",
                              30);
    EXPECT_FALSE(relaxed.validatePath());
}

TEST(V2SwimmerPath, EnvelopeIsSlopeLimitedAndSized) {
    const auto fish = make("", ovalPathText(), 10);
    ASSERT_EQ(fish.envelope().size(), 2048u);  // 10 s x 48 is below the floor
    const double slope = 10 * (2 / 0.7) / 2048;
    for (std::size_t j = 0; j < fish.envelope().size(); ++j) {
        const double e = fish.envelope()[j];
        EXPECT_GE(e, 0);
        EXPECT_LE(e, 1);
        EXPECT_LE(std::abs(e - fish.envelope()[(j + 1) % fish.envelope().size()]), slope + 1e-12);
    }
    EXPECT_EQ(make("", ovalPathText(), 100).envelope().size(), 4800u);
    EXPECT_EQ(make("", ovalPathText(), 1000).envelope().size(), 32768u);
}

TEST(V2SwimmerSeries, ZeroSpeedVariationMakesTheWarpTheIdentity) {
    const auto fish = make(R"("speedVariation":0)", ovalPathText(), 1);
    ASSERT_EQ(fish.warps().size(), 3u);
    // A 1 s lap rounds every cycle count to 0; each must still climb above the one before.
    EXPECT_EQ(fish.warps()[0].k, 1);
    EXPECT_EQ(fish.warps()[1].k, 2);
    EXPECT_EQ(fish.warps()[2].k, 3);
    for (double u : {0.0, 0.1, 0.37, 0.9}) EXPECT_DOUBLE_EQ(fish.warp(u), u);
}

TEST(V2SwimmerSeries, WarpClosesOnItselfEveryLap) {
    const auto fish = make(R"("speedVariation":0.6)", ovalPathText(), 60);
    EXPECT_NEAR(fish.warp(0), 0, 1e-15);
    for (double u : {0.05, 0.4, 0.77}) EXPECT_NEAR(fish.warp(u + 1), fish.warp(u) + 1, 1e-12);
    for (std::size_t i = 1; i < fish.warps().size(); ++i) EXPECT_GT(fish.warps()[i].k, fish.warps()[i - 1].k);
}

TEST(V2SwimmerSeries, DrawsFollowTheFixedOrder) {
    // An independent run of the swimmer's generator for seed 5.
    std::uint64_t state = (5ull * 7919 + 104729) * 6364136223846793005ull + 1442695040888963407ull;
    std::vector<double> draws;
    for (int i = 0; i < 11; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        draws.push_back(static_cast<double>((state >> 33) & 0xFFFFFF) / 16777215.0);
    }
    const auto fish = make(R"("seed":5,"bobDp":2)", ovalPathText(), 60);
    EXPECT_DOUBLE_EQ(fish.warps()[0].k, std::max(std::round(60 / (16 * (1 + 0.45 * draws[0]))), 1.0));
    EXPECT_DOUBLE_EQ(fish.warps()[0].phi, 2 * std::numbers::pi * draws[1]);
    EXPECT_DOUBLE_EQ(fish.warps()[2].phi, 2 * std::numbers::pi * draws[5]);
    EXPECT_DOUBLE_EQ(fish.sways()[0].phi, 2 * std::numbers::pi * draws[6]);
    EXPECT_DOUBLE_EQ(fish.sways()[1].phi, 2 * std::numbers::pi * draws[7]);
    EXPECT_DOUBLE_EQ(fish.bobs()[0].phi, 2 * std::numbers::pi * draws[8]);
    EXPECT_DOUBLE_EQ(fish.bobs()[1].phi, 2 * std::numbers::pi * draws[9]);
    EXPECT_DOUBLE_EQ(fish.tailPhase(), draws[10]);
    EXPECT_DOUBLE_EQ(fish.bobs()[0].a, 1.3);
    // 60 s laps: sway cycles round(30) and round(69); bob cycles round(9.8) and round(16.2).
    EXPECT_EQ(fish.sways()[0].k, 30);
    EXPECT_EQ(fish.sways()[1].k, 69);
    EXPECT_EQ(fish.bobs()[0].k, 10);
    EXPECT_EQ(fish.bobs()[1].k, 16);
    EXPECT_EQ(fish.beats(), 48);
}

TEST(V2SwimmerSeries, SeedChangesPhasesNeverThePath) {
    const auto a = make(R"("seed":1)"), again = make(R"("seed":1)"), b = make(R"("seed":2)");
    EXPECT_EQ(a.warps(), again.warps());
    EXPECT_EQ(a.reversals(), again.reversals());
    EXPECT_EQ(a.envelope(), again.envelope());
    EXPECT_EQ(a.tailPhase(), again.tailPhase());
    EXPECT_NE(a.warps()[0].phi, b.warps()[0].phi);
    EXPECT_NE(a.tailPhase(), b.tailPhase());
    EXPECT_EQ(a.lengths(), b.lengths());
}

TEST(V2SwimmerSeries, SineSeriesSumsItsTerms) {
    const std::vector<V2Swimmer::Wave> series{{2, 1, 0}, {1, 3, std::numbers::pi / 2}};
    EXPECT_NEAR(V2Swimmer::sineSeries(series, 0.25), 2 * 1 + 1 * std::sin(2 * std::numbers::pi * 0.75 + std::numbers::pi / 2), 1e-12);
    EXPECT_EQ(V2Swimmer::direction({0, 0}), (Point{1, 0}));
    EXPECT_NEAR(V2Swimmer::direction({3, 4}).y, 0.8, 1e-15);
}

}  // namespace
}  // namespace zorvik

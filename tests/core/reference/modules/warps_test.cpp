// How far the "warps" entries move an artwork point: each kind at a known time, the region
// weight at its edges, the pivot and the entries that must move nothing.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

std::shared_ptr<LoadedScene> warpScene(const std::string& warps) {
    return test::sceneWith(test::solidImage(4, 4, {0, 0, 0, 255}),
                           R"({"loopSeconds":12,"warps":)" + warps + "}");
}

Point offsetOf(const std::string& warps, Point at, double time, double scale = 2) {
    SceneRenderer renderer(warpScene(warps));
    return renderer.warpOffset(at, time, scale);
}

constexpr const char* kWhole = R"("region":{"left":0,"top":0,"right":1,"bottom":1})";

TEST(SceneWarps, EachKindAtAKnownTime) {
    struct Case {
        const char* kind;
        double time;
        const char* extra;
        Point expected;
    };
    const Case cases[] = {
        {"SWAY", 3, "", {-9.00969, 1.72066}},
        {"WAVE", 3, "", {-3.03719, -18.01938}},
        {"BREATH", 3, "", {0, -5}},
        {"DRIFT", 3, "", {20, -1.27775}},
        {"BREATH", 8.64, R"(,"sighAt":0.6)", {0, -21.93691}},
        {"BREATH", 8.64, R"(,"sighAt":-1)", {0, -0.5 * 20 * (0.5 - 0.5 * std::cos(8.64 / 12 * 2 * M_PI))}},
        {"SPIN", 3, "", {0, 0}},
    };
    for (const Case& c : cases) {
        const std::string entry = std::string(R"([{"kind":")") + c.kind + R"(",)" + kWhole +
                                  R"(,"amplitudeDp":10,"cyclesPerLoop":1)" + c.extra + "}]";
        const Point d = offsetOf(entry, {0.5, 0.5}, c.time);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5) << c.kind << c.extra;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5) << c.kind << c.extra;
    }
}

TEST(SceneWarps, EntriesThatMoveNothing) {
    const char* entries[] = {
        R"([{"region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":10,"cyclesPerLoop":1}])",  // no kind
        R"([{"kind":"DRIFT","amplitudeDp":10,"cyclesPerLoop":1}])",                                   // no region
        R"([{"kind":"DRIFT","region":{"left":0,"top":0,"right":1,"bottom":1},"cyclesPerLoop":1}])",    // amplitude 0
        R"([7, "DRIFT", null])",                                                                      // not objects
        R"({"kind":"DRIFT"})",                                                                        // not an array
        // Unvalidated numbers: an amplitude that overflows or a wavelength of 0.
        R"([{"kind":"DRIFT","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":1e308,"cyclesPerLoop":1}])",
        R"([{"kind":"SWAY","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":10,"wavelength":0}])",
    };
    for (const char* warps : entries) {
        const Point d = offsetOf(warps, {0.5, 0.5}, 3);
        EXPECT_EQ(d.x, 0) << warps;
        EXPECT_EQ(d.y, 0) << warps;
    }
    // A finite entry after one that overflows still moves the point.
    const Point d = offsetOf(
        R"([{"kind":"DRIFT","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":1e308,"cyclesPerLoop":1},
            {"kind":"DRIFT","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":10,"cyclesPerLoop":1}])",
        {0.5, 0.5}, 3);
    EXPECT_NEAR(d.x, 20, 1e-9);
}

TEST(SceneWarps, RegionWeightAtItsEdges) {
    const SceneNode region = SceneNode::decode(R"({"left":0.2,"top":0.2,"right":0.7,"bottom":0.7})");
    EXPECT_EQ(SceneRenderer::regionWeight(region, 0.2, 0.45), 0);  // on the edge
    EXPECT_EQ(SceneRenderer::regionWeight(region, 0.7, 0.45), 0);
    EXPECT_EQ(SceneRenderer::regionWeight(region, 0.1, 0.45), 0);
    EXPECT_DOUBLE_EQ(SceneRenderer::regionWeight(region, 0.3, 0.45), 1);     // one feather (0.1) in
    EXPECT_NEAR(SceneRenderer::regionWeight(region, 0.25, 0.45), 0.5, 1e-12);  // half a feather
    EXPECT_EQ(SceneRenderer::regionWeight(SceneNode(), 0, 0), 0);
}

TEST(SceneWarps, PivotConstantOffsetAndThinRegions) {
    // Feather 0: the weight is 1 inside, so only the pivot shapes the sway.
    const auto sway = [](const char* pivot) {
        return std::string(R"([{"kind":"SWAY","region":{"left":0,"top":0,"right":1,"bottom":1,"feather":0},)") +
               R"("amplitudeDp":10,"cyclesPerLoop":1)" + pivot + "}]";
    };
    const double bottomRooted = offsetOf(sway(""), {0.5, 0.2}, 3).x;
    const double hanging = offsetOf(sway(R"(,"pivot":"TOP")"), {0.5, 0.2}, 3).x;
    // s(0.2) = 0.104 near the top for TOP, s(0.8) = 0.896 for a bottom pivot.
    EXPECT_NEAR(hanging / bottomRooted, 0.104 / 0.896, 1e-9);

    // No cycles: the same offset at every time, S × A × sin(phase + ψx).
    const std::string still = std::string(R"([{"kind":"SWAY",)") + kWhole + R"(,"amplitudeDp":10,"cyclesPerLoop":0}])";
    const Point a = offsetOf(still, {0.5, 0.5}, 0), b = offsetOf(still, {0.5, 0.5}, 5.5);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a.x, 10 * std::sin(0.5 / 0.35 * 2 * M_PI), 1e-9);

    // A region 5e-5 high uses 1e-4 for its pivot height: q = 0.25, not 0.5.
    const Point thin = offsetOf(
        R"([{"kind":"BREATH","region":{"left":0,"top":0.5,"right":1,"bottom":0.50005},"amplitudeDp":10,"cyclesPerLoop":1}])",
        {0.5, 0.500025}, 6);
    const double s25 = 0.25 * 0.25 * (3 - 0.5);
    EXPECT_NEAR(thin.y, -s25 * s25 * 20, 1e-6);
}

TEST(SceneWarps, WarpedArtworkPointUsesTheDensity) {
    SceneRenderer renderer(warpScene(std::string(R"([{"kind":"DRIFT",)") + kWhole + R"(,"amplitudeDp":10,"cyclesPerLoop":1}])"));
    renderer.density = 2;
    const Point p = renderer.warpedArtworkPoint(0.5, 0.5, 3, {100, 50, 400, 200});
    EXPECT_NEAR(p.x, 300 + 20, 1e-9);
    EXPECT_NEAR(p.y, 150 - 1.27775, 1e-5);
}

}  // namespace
}  // namespace zorvik

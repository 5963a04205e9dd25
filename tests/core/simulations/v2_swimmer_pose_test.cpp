/*
 * Exercises V2Swimmer's pose for each moment and the geometry used to draw it, with models from
 * SwimmerFixture whose keys override its defaults. The pose tests check that poses repeat every
 * lap and that a phase shifts the lap. They also check how facing, squash, dive, scale and alpha
 * behave at and between turns, and that fin and tilt stay within their limits. The geometry tests
 * check the body and fin transforms, the sizes and the origin inside the artwork rect. They also
 * check that bounds are the tight box of every transformed body and fin corner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "core/simulations/v2_swimmer.h"
#include "platform/layers/transform3d.h"
#include "helpers/swimmer_fixture.h"

namespace zorvik {
namespace {

using test::SwimmerFixture;
using Pose = V2Swimmer::Pose;

// Points per scene unit: the 1000-unit reference width becomes 1500 points, matching kArtwork's
// width.
constexpr double kDensity = 1.5;
// Artwork rect in points; origin adds its (20, 10) offset to the pose position scaled by kDensity,
// so a pose at x 100, y 40 lands at (170, 70).
const Rect kArtwork{20, 10, 1500, 750};

void expectSamePose(const Pose& a, const Pose& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.angle, b.angle, tolerance);
    EXPECT_EQ(a.facing, b.facing);
    EXPECT_NEAR(a.squash, b.squash, tolerance);
    EXPECT_NEAR(a.scale, b.scale, tolerance);
    EXPECT_NEAR(a.alpha, b.alpha, tolerance);
    EXPECT_EQ(a.image, b.image);
    EXPECT_NEAR(a.fin, b.fin, tolerance);
    EXPECT_NEAR(a.dive, b.dive, tolerance);
}

// Lap fractions halfway between consecutive turns: the level middles of the oval's long sides.
std::vector<double> betweenTurns(const V2Swimmer& fish) {
    std::vector<double> middles;
    const auto& r = fish.reversals();
    for (std::size_t i = 0; i < r.size(); ++i) {
        // The last turn pairs with the first turn of the next lap, so 1 is added before averaging
        // and fmod wraps back: reversals 0.3 and 0.8 give middles 0.55 and 0.05.
        const double next = i + 1 < r.size() ? r[i + 1] : r[0] + 1;
        middles.push_back(std::fmod((r[i] + next) / 2, 1.0));
    }
    return middles;
}

TEST(V2SwimmerPose, EveryLapRepeatsAndPhaseShiftsTheLap) {
    const auto finned = SwimmerFixture::make(
        {{"tail", SwimmerFixture::tail()}, {"bobDp", 3}, {"perspective", 1}, {"turnDive", 0.4}}, Size{20, 10});
    const auto framed = SwimmerFixture::make(
        {{"files", {"a.png", "b.png", "c.png"}}, {"crossfade", true}, {"bobDp", 2}, {"speedVariation", 0.5}});
    for (const V2Swimmer* fish : {&finned, &framed}) {
        for (double t : {0.0, 0.35, 3.7, 6.02, 9.99}) {
            SCOPED_TRACE(t);
            // Adding one or seven whole laps must give the same pose to 1e-9. Both a finned model
            // with bob, perspective and dive and a crossfaded three-frame model with speed
            // variation must do so.
            expectSamePose(fish->pose(t), fish->pose(t + fish->lap()), 1e-9);
            expectSamePose(fish->pose(t), fish->pose(t + 7 * fish->lap()), 1e-9);
        }
    }
    const auto shifted = SwimmerFixture::make({{"phase", 0.25}, {"tail", SwimmerFixture::tail()}}, Size{20, 10});
    const auto plain = SwimmerFixture::make({{"tail", SwimmerFixture::tail()}}, Size{20, 10});
    for (double t : {0.0, 1.3, 8.8}) {
        SCOPED_TRACE(t);
        // A phase of 0.25 puts the fish a quarter lap ahead: the shifted fish at t matches the
        // plain one at t + lap / 4.
        expectSamePose(shifted.pose(t), plain.pose(t + 0.25 * plain.lap()), 1e-9);
    }
}

TEST(V2SwimmerPose, AtAReversalTheFishIsHeadOnAndAlreadyFacesTheNewWay) {
    const auto fish = SwimmerFixture::make({{"turnDive", 0.5}, {"alpha", 0.8}, {"turnScale", 0.2}});
    ASSERT_EQ(fish.reversals().size(), 2u);
    for (std::size_t j = 0; j < fish.reversals().size(); ++j) {
        SCOPED_TRACE(j);
        // The helper returns a time at the j-th reversal; dividing by the lap turns it back into
        // the lap fraction that facing and turnProgress take.
        const double t = test::timeAtOrAfter(fish, fish.reversals()[j]);
        // facing returns the facing in force and the distance to the nearest turn, which must be
        // zero right on a reversal.
        const auto [facing, distance] = fish.facing(t / fish.lap());
        EXPECT_EQ(facing, fish.facings()[j]);
        EXPECT_NEAR(distance, 0, 1e-9);
        EXPECT_NEAR(fish.turnProgress(t / fish.lap(), distance), 1, 1e-9);
        const Pose p = fish.pose(t);
        EXPECT_EQ(p.facing, fish.facings()[j]);
        EXPECT_NEAR(p.angle, 0, 1e-9);
        // At full turn progress the fish is head-on: squash is turnScale 0.2, dive is 1, scale
        // loses 0.12 x turnDive = 0.06, and alpha is 0.8 x 0.5 = 0.4.
        EXPECT_NEAR(p.squash, 0.2, 1e-9);
        EXPECT_NEAR(p.dive, 1, 1e-9);
        EXPECT_NEAR(p.scale, 1 - 0.12 * 0.5, 1e-9);
        EXPECT_NEAR(p.alpha, 0.8 * 0.5, 1e-9);
    }
    // The two turns face opposite ways, and just before a turn the old facing holds.
    EXPECT_EQ(fish.facings()[0], -fish.facings()[1]);
    const double before = fish.reversals()[1] - 0.001;
    EXPECT_EQ(fish.facing(before).first, fish.facings()[0]);
    // Before the lap's first turn the fish still faces as it left the last turn.
    EXPECT_EQ(fish.facing(fish.reversals()[0] / 2).first, fish.facings().back());
}

TEST(V2SwimmerPose, FarFromTurnsTheFishSwimsFlatAndFull) {
    struct Case {
        const char* name;
        double perspective;
    };
    for (const Case c : {Case{"no perspective", 0}, Case{"perspective", 2}}) {
        SCOPED_TRACE(c.name);
        const auto fish = SwimmerFixture::make({{"perspective", c.perspective}, {"turnDive", 0.6}, {"alpha", 0.9}});
        for (double u : betweenTurns(fish)) {
            const double t = u * fish.lap();
            const auto [facing, distance] = fish.facing(u);
            // Each middle lies more than half a turnSeconds from both turns, so turnProgress must
            // be exactly 0 and no turn effect may leak in.
            ASSERT_GT(distance, fish.turnSeconds() / 2);
            EXPECT_EQ(fish.turnProgress(u, distance), 0);
            const Pose p = fish.pose(t);
            EXPECT_EQ(p.facing, facing);
            EXPECT_EQ(p.squash, 1);
            EXPECT_EQ(p.dive, 0);
            // Expected perspective factor: 1 plus perspective times the pose's height fraction
            // below centerV, clamped to 0.5..1.5; with perspective 2, a fish 0.1 below the centre
            // gets 1.2. Alpha takes the same factor capped at 1, times the model alpha 0.9.
            const double near = std::clamp(c.perspective * (p.y / fish.height() - fish.centerV()) + 1, 0.5, 1.5);
            EXPECT_NEAR(p.scale, near, 1e-12);
            EXPECT_NEAR(p.alpha, std::min(near, 1.0) * 0.9, 1e-12);
            if (c.perspective == 0) {
                EXPECT_EQ(p.scale, 1);
            }
        }
        if (c.perspective > 0) {
            // Lower on the picture is larger: the oval's lower side against its upper side.
            const auto middles = betweenTurns(fish);
            const Pose a = fish.pose(middles[0] * fish.lap()), b = fish.pose(middles[1] * fish.lap());
            EXPECT_EQ(a.y > b.y, a.scale > b.scale);
            EXPECT_NE(a.scale, b.scale);
        }
    }
}

TEST(V2SwimmerPose, WithoutSpeedVariationTheFinBeatsUniformlyAtSevenTenths) {
    // speedVariation 0 makes the warp the identity; the 9-degree tail sweep and tailHz 1.3 set the
    // fin's amplitude and beat count.
    const auto fish =
        SwimmerFixture::make({{"speedVariation", 0}, {"tail", SwimmerFixture::tail(9)}, {"tailHz", 1.3}}, Size{20, 10});
    for (double u : betweenTurns(fish)) {
        // Small offsets of -0.05 and +0.03 lap stay on the level stretch; the dive check guards
        // that no turn alters the fin there.
        for (double du : {-0.05, 0.0, 0.03}) {
            const double at = u + du;
            const Pose p = fish.pose(at * fish.lap());
            ASSERT_EQ(p.dive, 0);
            // The warp is the identity, so the beat angle grows linearly with time.
            const double beat = (at * fish.beats() + fish.tailPhase()) * 2 * std::numbers::pi;
            // The fin is the beat's sine times seven tenths of the sweep in radians: 9 degrees is
            // about 0.157 rad, so the fin peaks near 0.11 rad.
            EXPECT_NEAR(p.fin, std::sin(beat) * 0.7 * (9 * std::numbers::pi / 180), 1e-12);
            // The body yaws against the fin, 75 degrees behind it.
            const double tilt =
                V2Swimmer::softLimit(std::atan2(V2Swimmer::direction(fish.tangent(at * fish.length())).y,
                                                std::abs(V2Swimmer::direction(fish.tangent(at * fish.length())).x)),
                                     fish.maxTilt() - fish.sway());
            EXPECT_NEAR(p.angle, -fish.sway() * std::sin(beat - V2Swimmer::finLag) + tilt, 1e-12);
        }
    }
}

TEST(V2SwimmerPose, FinNeverSwingsPastItsLimit) {
    const auto fish = SwimmerFixture::make({{"tail", SwimmerFixture::tail(20)}, {"speedVariation", 0.6}}, Size{20, 10});
    double widest = 0;
    // A 20-degree sweep with strong speed variation, sampled 4000 times over one lap, must stay at
    // or below maximumFinAngle yet reach past 0.8 of it, so the cap is actually approached.
    for (int i = 0; i < 4000; ++i) widest = std::max(widest, std::abs(fish.pose(fish.lap() * i / 4000).fin));
    EXPECT_LE(widest, V2Swimmer::maximumFinAngle);
    EXPECT_GT(widest, 0.8 * V2Swimmer::maximumFinAngle);
}

TEST(V2SwimmerPose, ImageIndexRunsOverTheFramesOrTheirInBetweens) {
    struct Case {
        const char* name;
        nlohmann::json changes;
        int lowest, highest;  // the range the index may take
        bool spreads;         // whether it must take values on both sides of the middle
    };
    // Crossfading three frames adds three in-betweens to each of the two gaps, so the index runs
    // 0..8 with middle 4; plain frames run 0..2 with middle 1.
    const Case cases[] = {
        {"one frame", {{"tailSweep", 1}}, 0, 0, false},
        {"one frame with crossfade", {{"crossfade", true}}, 0, 0, false},
        {"three frames", {{"files", {"a.png", "b.png", "c.png"}}, {"tailSweep", 1}}, 0, 2, true},
        {"three frames crossfaded",
         {{"files", {"a.png", "b.png", "c.png"}}, {"crossfade", true}, {"tailSweep", 1}},
         0,
         8,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fish = SwimmerFixture::make(c.changes);
        std::multiset<int> seen;
        // A multiset keeps repeats, so the mean below weighs each index by how often the 2000
        // samples over one lap show it.
        for (int i = 0; i < 2000; ++i) seen.insert(fish.pose(fish.lap() * i / 2000).image);
        EXPECT_GE(*seen.begin(), c.lowest);
        EXPECT_LE(*seen.rbegin(), c.highest);
        if (!c.spreads) continue;
        // Integer middles are (0 + 2) / 2 = 1 and (0 + 8) / 2 = 4; the mean must land within a
        // quarter of the middle, for example 3 to 5 in the crossfaded case.
        const int middle = (c.lowest + c.highest) / 2;
        EXPECT_LT(*seen.begin(), middle);
        EXPECT_GT(*seen.rbegin(), middle);
        // The beat swings symmetrically about the middle frame.
        double mean = 0;
        for (int image : seen) mean += image;
        EXPECT_NEAR(mean / static_cast<double>(seen.size()), middle, 0.25 * middle);
    }
}

TEST(V2SwimmerPose, SteepClimbsKeepTiltAndSwayWithinMaxTilt) {
    const double maxTilt = 25 * std::numbers::pi / 180, sway = 2 * std::numbers::pi / 180;
    // 80 degrees against a limit of 25 - 2 = 23 degrees must ease to between 20 and 23 degrees,
    // and a negative input gives the mirrored result.
    const double limited = V2Swimmer::softLimit(80 * std::numbers::pi / 180, maxTilt - sway);
    EXPECT_LT(limited, 23 * std::numbers::pi / 180);
    EXPECT_GT(limited, 20 * std::numbers::pi / 180);
    EXPECT_EQ(V2Swimmer::softLimit(-80 * std::numbers::pi / 180, maxTilt - sway), -limited);
    // Below the knee (0.6 of the limit) the tilt passes unchanged.
    EXPECT_EQ(V2Swimmer::softLimit(0.2, maxTilt - sway), 0.2);

    // A tall oval climbs far steeper than 25 degrees on its sides.
    const auto fish = SwimmerFixture::make(
        {{"path", SwimmerFixture::oval(0.12, 0.4)}, {"maxTiltDegrees", 25}, {"swayDegrees", 2}, {"turnSeconds", 0.3}});
    double steepest = 0, widest = 0;
    for (int i = 0; i < 4000; ++i) {
        const double s = fish.length() * i / 4000;
        const Point d = V2Swimmer::direction(fish.tangent(s));
        steepest = std::max(steepest, std::atan2(std::abs(d.y), std::abs(d.x)));
        // The pose angle adds sway on top of the limited tilt, so staying under maxTilt on a path
        // steeper than 80 degrees shows the limit leaves room for the sway.
        widest = std::max(widest, std::abs(fish.pose(fish.lap() * i / 4000).angle));
    }
    EXPECT_GT(steepest, 80 * std::numbers::pi / 180);
    EXPECT_LT(widest, maxTilt);
}

TEST(V2SwimmerGeometry, BodyTransformTurnsTheNoseToTheTravelDirection) {
    const auto fish = SwimmerFixture::make({{"heading", 30}});
    const double h = 30 * std::numbers::pi / 180;
    const Point nose{std::cos(h), std::sin(h)};  // the nose's direction inside the sprite
    Pose pose;
    for (double facing : {1.0, -1.0}) {
        pose.facing = facing;
        // The transform turns the heading away and mirrors by facing, so the sprite's nose maps to
        // (facing, 0) for either facing.
        const Point p = fish.bodyTransform(pose).apply(nose);
        EXPECT_NEAR(p.x, facing, 1e-12);
        EXPECT_NEAR(p.y, 0, 1e-12);
    }
    // Squash and scale act along the fish, then the tilt turns it, then the mirror.
    pose = Pose{};
    pose.facing = -1;
    pose.squash = 0.5;
    pose.scale = 2;
    pose.angle = 0.3;
    // Along the fish, squash 0.5 and scale 2 cancel, so the nose keeps unit length; across it only
    // scale acts, so the perpendicular unit vector grows to length 2.
    const Point p = fish.bodyTransform(pose).apply(nose);
    EXPECT_NEAR(p.x, -1 * std::cos(0.3), 1e-12);
    EXPECT_NEAR(p.y, 1 * std::sin(0.3), 1e-12);
    const Point across = fish.bodyTransform(pose).apply({-std::sin(h), std::cos(h)});
    EXPECT_NEAR(across.x, 2 * std::sin(0.3), 1e-12);
    EXPECT_NEAR(across.y, 2 * std::cos(0.3), 1e-12);
    // The transform is always invertible within the model's ranges.
    pose.squash = 0.05;
    pose.scale = 0.44;
    // Even a squash of 0.05 with a scale of 0.44 must leave the transform invertible.
    EXPECT_TRUE(fish.bodyTransform(pose).inverted().has_value());
}

TEST(V2SwimmerGeometry, SizesOriginAndFinTransform) {
    const auto fish =
        SwimmerFixture::make({{"tail", SwimmerFixture::tail()}, {"pivot", {{"u", 0.4}, {"v", 0.5}}}}, Size{20, 10});
    // 0.1 of 1000 scene units at 1.5 points each; the 64 x 32 frame keeps its aspect.
    EXPECT_EQ(fish.bodySize(kDensity), (Size{150, 75}));
    // The fin keeps the body's texels per point: 20 x 10 pixels of a 64-pixel-wide frame.
    EXPECT_DOUBLE_EQ(fish.finSize(kDensity).width, 20 * 150.0 / 64);
    EXPECT_DOUBLE_EQ(fish.finSize(kDensity).height, 10 * 150.0 / 64);
    // The rect is offset so that the pivot (0.4, 0.5) sits at the origin: -0.4 x 150 = -60 and
    // -0.5 x 75 = -37.5.
    EXPECT_EQ(fish.bodyRect(kDensity), (Rect{-60, -37.5, 150, 75}));
    Pose pose;
    pose.x = 100;
    pose.y = 40;
    EXPECT_EQ(V2Swimmer::origin(pose, kArtwork, kDensity), (Point{170, 70}));
    // The fin's pivot sits on the body's anchor; the swing turns +x toward +y about it.
    pose.fin = std::numbers::pi / 2;
    const AffineTransform fin = fish.finTransform(pose, kDensity);
    const Point anchor = fin.apply({0, 0});
    // The fin's local origin lands on the fixture tail's anchor, measured from the body pivot in
    // body points: (0.15 - 0.4) x 150 = -37.5 and (0.6 - 0.5) x 75 = 7.5.
    EXPECT_NEAR(anchor.x, (0.15 - 0.4) * 150, 1e-12);
    EXPECT_NEAR(anchor.y, (0.6 - 0.5) * 75, 1e-12);
    const Point turned = fin.apply({1, 0});
    EXPECT_NEAR(turned.x, anchor.x, 1e-12);
    // A quarter-turn swing sends the unit +x step one point toward +y from the anchor, so the
    // swing is a pure rotation about the fin's pivot.
    EXPECT_NEAR(turned.y, anchor.y + 1, 1e-12);
}

TEST(V2SwimmerGeometry, WithoutAFinTheFinIsStillAndTheBoundsAreTheBody) {
    const auto fish = SwimmerFixture::make({{"bobDp", 2}, {"perspective", 1}});
    EXPECT_EQ(fish.finSize(kDensity), (Size{}));
    for (double t : {0.0, 2.5, 5.1, 7.7}) {
        const Pose p = fish.pose(t);
        EXPECT_EQ(p.fin, 0);
        // With no tail the fin transform is the identity, and bounds reduce to the body rect's box
        // after the body transform and the translation to the origin.
        EXPECT_EQ(fish.finTransform(p, kDensity), AffineTransform{});
        const AffineTransform body = fish.bodyTransform(p);
        const Point o = V2Swimmer::origin(p, kArtwork, kDensity);
        const Rect expected =
            mappedBoundingBox(fish.bodyRect(kDensity), [&](Point q) { return body.thenTranslate(o.x, o.y).apply(q); });
        const Rect bounds = fish.bounds(p, kArtwork, kDensity);
        EXPECT_NEAR(bounds.x, expected.x, 1e-9);
        EXPECT_NEAR(bounds.y, expected.y, 1e-9);
        EXPECT_NEAR(bounds.width, expected.width, 1e-9);
        EXPECT_NEAR(bounds.height, expected.height, 1e-9);
    }
}

TEST(V2SwimmerGeometry, BoundsHoldEveryBodyAndFinCornerTightly) {
    // A fin larger than usual and far out on the body, so it sticks out of the body's box.
    auto tail = SwimmerFixture::tail(20);
    tail["anchor"] = {{"u", 0}, {"v", 0.9}};
    const auto fish =
        SwimmerFixture::make({{"tail", tail}, {"heading", -20}, {"perspective", 1.5}, {"turnDive", 0.5}}, Size{40, 30});
    bool finSticksOut = false;
    for (int i = 0; i < 60; ++i) {
        const Pose p = fish.pose(fish.lap() * i / 60);
        const Rect bounds = fish.bounds(p, kArtwork, kDensity);
        const Point o = V2Swimmer::origin(p, kArtwork, kDensity);
        const AffineTransform body = fish.bodyTransform(p).thenTranslate(o.x, o.y);
        // The fin transform is applied first and then the body's, so fin corners pass through the
        // fin's pivot, swing and anchor before the body's pose and origin.
        const AffineTransform fin = fish.finTransform(p, kDensity).then(body);
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        auto hold = [&](const Rect& r, const AffineTransform& map) {
            for (Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                                 Point{r.maxX(), r.maxY()}}) {
                const Point q = map.apply(corner);
                EXPECT_GE(q.x, bounds.minX() - 1e-9);
                EXPECT_LE(q.x, bounds.maxX() + 1e-9);
                EXPECT_GE(q.y, bounds.minY() - 1e-9);
                EXPECT_LE(q.y, bounds.maxY() + 1e-9);
                minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
                minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
            }
        };
        hold(fish.bodyRect(kDensity), body);
        // Records the body's extremes before the fin corners are folded in, so a fin reaching
        // beyond the body's box can be detected.
        const double bodyMaxY = maxY, bodyMinX = minX;
        hold(fish.finRect(kDensity), fin);
        finSticksOut |= maxY > bodyMaxY || minX < bodyMinX;
        // Bounds must equal the corner extremes rather than merely contain them, which makes them
        // tight.
        EXPECT_NEAR(bounds.minX(), minX, 1e-9);
        EXPECT_NEAR(bounds.maxX(), maxX, 1e-9);
        EXPECT_NEAR(bounds.minY(), minY, 1e-9);
        EXPECT_NEAR(bounds.maxY(), maxY, 1e-9);
    }
    // At least one of the 60 poses must show the fin outside the body's box; otherwise the fin
    // corners would never widen the bounds.
    EXPECT_TRUE(finSticksOut);
}

}  // namespace
}  // namespace zorvik

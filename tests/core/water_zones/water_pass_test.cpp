// The water pass by its pixels: identity at the loop's ends, the masks, each warp, rings, foam
// tiles and loop closure.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/graphics/png_encode.h"
#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
namespace {

using test::maxChannelDifference;

// Shared region in view fractions: every passNode zone spans 0.1 to 0.9 of the scene on both axes.
// This is why the tests add or subtract zone->pixelRect to move between view pixels and frame
// pixels.
const std::string wholeRegion = R"("region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9})";
// A polygon with no feather: the mask is exactly 1 inside it.
const std::string squareMask = R"("mask": {"polygon": [{"u": 0.1, "v": 0.1}, {"u": 0.9, "v": 0.1}, {"u": 0.9, "v": 0.9},
    {"u": 0.1, "v": 0.9}], "featherPx": 0})";

// Puts the shared region before the given members inside one pair of braces. Callers must supply
// "id" and every other member, and must not repeat "region".
std::string passNode(const std::string& members) { return "{" + wholeRegion + ", " + members + "}"; }

// Pixels of the frame inside [x0, x1) × [y0, y1) of the zone.
template <typename Check>
void forPixels(const V2Zone&, int x0, int y0, int x1, int y1, Check check) {
    // The zone argument is unused. Bounds are half-open and walked row by row, so an empty or
    // inverted range calls check zero times. An ASSERT inside check returns only from that lambda
    // call, so the loop goes on to the next pixel.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) check(x, y);
}

TEST(WaterPass, WarpGlintAndFlickerAreIdentityAtTheLoopsEnds) {
    WaterScene w;
    const V2ZoneRef zone = w.build(passNode(R"("id": "w", "displacementPx": 3, "flow": {"size": 64},
        "glint": {"amount": 0.2, "threshold": 0.1}, "flicker": {"amount": 0.3, "threshold": 0.1})"));
    const auto background = stillUnder(*zone, *w.still);
    // A tolerance of 1 absorbs rounding in the render. At t = 0, one period and five periods the
    // warp, glint and flicker must all vanish and leave the bare still.
    EXPECT_LE(maxChannelDifference(renderFrame(*zone, 0), background), 1);
    EXPECT_LE(maxChannelDifference(renderFrame(*zone, zone->period), background), 1);
    EXPECT_LE(maxChannelDifference(renderFrame(*zone, 5 * zone->period), background), 1);
    // In between the water moves.
    EXPECT_GT(maxChannelDifference(renderFrame(*zone, 2.5), background), 8);
}

TEST(WaterPass, WhereTheMaskIsZeroTheBackgroundShows) {
    WaterScene w;
    const V2ZoneRef zone = w.build(passNode(R"("id": "w", "displacementPx": 3, "flow": {"size": 64}, "glint": {"amount": 0.2})"));
    // At 2.5 s warp and glint are active, so equality at the corners comes from the mask, not from
    // the loop's identity.
    const auto frame = renderFrame(*zone, 2.5);
    const auto background = stillUnder(*zone, *w.still);
    const int width = static_cast<int>(zone->pixelSize.width);
    // The corners of the region lie outside its ellipse.
    forPixels(*zone, 0, 0, 6, 6, [&](int x, int y) {
        // Only the B, G and R channels are compared, and exactly; alpha is not checked.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(pixelAt(frame, width, x, y)[c], pixelAt(background, width, x, y)[c]);
    });
}

TEST(WaterPass, ADriftOffsetMovesAnEdgeByExactlyThatManyPixels) {
    WaterScene w;
    // The square polygon has no feather, so inside it the drift is the whole picture and the shift
    // can be checked byte for byte.
    const V2ZoneRef zone = w.build(passNode(R"("id": "d", "mode": "drift", "displacementPx": 6, "period": 6, )" + squareMask));
    ASSERT_TRUE(zone);
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    const auto check = [&](const std::vector<std::uint8_t>& frame, int dx, int dy) {
        // Well inside the polygon the frame is the still shifted by (dx, dy).
        int wrong = 0;
        // A margin of 16 columns and 12 rows stays clear of the polygon's edge, where the mask
        // would mix in the background.
        forPixels(*zone, 16, 12, width - 16, height - 12, [&](int x, int y) {
            // Frame pixel to view pixel through pixelRect, then back by the offset. A shift of +dx
            // means frame pixel x shows still pixel x - dx.
            const int sx = x + static_cast<int>(zone->pixelRect.x) - dx, sy = y + static_cast<int>(zone->pixelRect.y) - dy;
            // Mismatching channels are counted, not asserted one by one, so a failure reports how
            // many bytes were wrong. Still rows hold 4 bytes a pixel.
            for (int c = 0; c < 3; ++c) wrong += pixelAt(frame, width, x, y)[c] != w.still->row(sy)[sx * 4 + c];
        });
        EXPECT_EQ(wrong, 0) << dx << "," << dy;
    };
    V2Zone::MotionOverrides given;
    given.driftX = 5;
    // The override forces the horizontal offset to 5 pixels at t = 1.0, and no vertical shift is
    // expected.
    check(renderFrame(*zone, 1.0, given), 5, 0);
    // Its own drift: a quarter period is the full amplitude.
    check(renderFrame(*zone, 1.5), 6, 0);
}

// A drift too slow to move a pixel between two frames steps by whole pixels: its frames are plain
// shifts of the still, and slots where the rounded offset stays put are skipped; a faster one
// keeps its sub-pixel offsets.
TEST(WaterPass, ASlowDriftStepsByWholePixels) {
    struct Case {
        const char* name;
        std::string json;
        // Whether the built drift is expected to have wholePixels set.
        bool whole;
    };
    const Case cases[] = {
        // 2π × (3 / 24 + 1 / 12) ≈ 1.3 pixels a second against 10 frames a second.
        {"slow", passNode(R"("id": "d", "mode": "drift", "fps": 10, "displacementPx": 3, "period": 24,
            "vertical": {"displacementPx": 1, "period": 12}, )" + squareMask), true},
        // 2π × 4 / 2 ≈ 12.6 pixels a second: more than a pixel a frame.
        {"fast", passNode(R"("id": "d", "mode": "drift", "fps": 10, "displacementPx": 4, "period": 2, )" + squareMask),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterScene w;
        const V2ZoneRef zone = w.build(c.json);
        // Drift mode must yield a V2Drift on the water surface; the checks below dereference it.
        ASSERT_TRUE(zone && test::waterOf(zone).drift);
        EXPECT_EQ(test::waterOf(zone).drift->wholePixels, c.whole);
        const V2Drift& d = *test::waterOf(zone).drift;
        for (const double t : {0.7, 2.9, 5.3}) {
            // The reference offsets are recomputed from the drift's own amplitude and periods.
            // Only the sine form and the rounding are under test.
            const double x = d.amplitude * std::sin(2 * std::numbers::pi * t / d.period);
            const double y = d.verticalAmplitude * std::sin(2 * std::numbers::pi * t / d.verticalPeriod);
            // No overrides are passed. timing[1] and timing[2] carry the horizontal and vertical
            // offsets, rounded only when wholePixels is set.
            const V2WaterSurface::Frame frame = test::waterOf(zone).frame(*zone, t, {});
            EXPECT_FLOAT_EQ(frame.timing[1], static_cast<float>(c.whole ? std::round(x) : x)) << t;
            EXPECT_FLOAT_EQ(frame.timing[2], static_cast<float>(c.whole ? std::round(y) : y)) << t;
        }
    }

    WaterScene w;
    const V2ZoneRef zone = w.build(cases[0].json);
    // At 2.9 s the drift is (2.07, 0.999) pixels: the frame is the still shifted by (2, 1).
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    const auto frame = renderFrame(*zone, 2.9);
    int wrong = 0;
    forPixels(*zone, 16, 12, width - 16, height - 12, [&](int x, int y) {
        // The expected shift is (2, 1), the rounded drift offset at 2.9 s.
        const int sx = x + static_cast<int>(zone->pixelRect.x) - 2, sy = y + static_cast<int>(zone->pixelRect.y) - 1;
        for (int k = 0; k < 3; ++k) wrong += pixelAt(frame, width, x, y)[k] != w.still->row(sy)[sx * 4 + k];
    });
    EXPECT_EQ(wrong, 0);
    // Over two seconds at 10 frames a second the zone renders only when the rounded offset moved.
    int renders = 0, moves = 0;
    // Slots at 2.0, 2.1, … 2.9 s. isDue must be called in time order, because each call advances
    // the zone's cadence state.
    for (int k = 0; k < 20; ++k) {
        const double t = 2.0 + k / 10.0;
        renders += zone->isDue(t);
        // A move is a nonzero pose change from the previous slot to this one.
        if (k > 0 && zone->poseChange(t - 0.1, t) > 0) ++moves;
    }
    EXPECT_GE(renders, 2);
    // Each render after the first must match a slot where the rounded offset moved. Fewer than 20
    // renders proves that some slots were skipped.
    EXPECT_LE(renders, moves + 1);
    EXPECT_LT(renders, 20);
}

// The centre of the dark pixels of a frame (marker 3 × 3 on grey).
Point darkCentre(const std::vector<std::uint8_t>& frame, int width, int height) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Darkness is read from the green channel against a grey of 200: 1 at black, 0 at the
            // grey. Pixels below 0.05 are ignored so faint noise does not pull the centre.
            const double dark = 1 - pixelAt(frame, width, x, y)[1] / 200.0;
            if (dark > 0.05) {
                sx += dark * (x + 0.5);
                sy += dark * (y + 0.5);
                n += dark;
            }
        }
    // With no dark pixel n stays 0 and both coordinates are NaN, which makes the EXPECT_NEAR
    // checks fail.
    return {sx / n, sy / n};
}

TEST(WaterPass, ASwayAngleTurnsAMarkerAboutThePivot) {
    // The same sway is checked under an image mask and under the polygon mask.
    for (const bool imageMask : {false, true}) {
        SCOPED_TRACE(imageMask ? "image mask" : "polygon mask");
        WaterScene w(96, 96);
        // The pivot is given in view pixels and matches the JSON pivot: 0.5 × 96 = 48 and 0.8333…
        // × 96 = 80.
        const Point pivot{48, 80}, marker{48, 30};
        w.still = flatStill(96, 96, 200, {{48, 30}});
        // An opaque 96 × 96 image with 255 in every byte, used as the image mask named "all.png".
        std::vector<std::uint8_t> opaque(96 * 96 * 4, 255);
        Image::Description d;
        d.width = d.height = 96;
        d.bytesPerRow = 96 * 4;
        w.images["all.png"] = Image::make(d, opaque);
        const std::string mask = imageMask ? R"("mask": "all.png")" : squareMask;
        const V2ZoneRef zone = w.build(R"({"id": "s", "mode": "sway", "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9},
            "pivot": {"u": 0.5, "v": 0.8333333333333334}, "displacementPx": 4, "period": 4, )" + mask + "}");
        ASSERT_TRUE(zone);
        // Constant c3.w differs by mask kind: 1 for the image mask, 2 for the polygon.
        EXPECT_EQ(constant(*zone, 3, 3), imageMask ? 1 : 2);
        const double angle = 0.2;
        V2Zone::MotionOverrides given;
        // A sway angle of 0.2 replaces the zone's own angle at t = 0.7.
        given.swayAngle = angle;
        const auto frame = renderFrame(*zone, 0.7, given);
        const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
        const Point found = darkCentre(frame, width, height);
        // The marker's centre relative to the pivot, using pixel centres: (48.5 - 48, 30.5 - 80) =
        // (0.5, -49.5).
        const double mx = marker.x + 0.5 - pivot.x, my = marker.y + 0.5 - pivot.y;
        // A rotation by the angle in y-down pixel coordinates about the pivot, then moved into
        // frame pixels by pixelRect.
        const Point expected{pivot.x + std::cos(angle) * mx - std::sin(angle) * my - zone->pixelRect.x,
                             pivot.y + std::sin(angle) * mx + std::cos(angle) * my - zone->pixelRect.y};
        // One pixel of slack covers resampling of the 3 × 3 marker.
        EXPECT_NEAR(found.x, expected.x, 1.0);
        EXPECT_NEAR(found.y, expected.y, 1.0);
    }
}

TEST(WaterPass, ABreathingZoneKeepsItsBottomRow) {
    WaterScene w;
    const V2ZoneRef zone = w.build(passNode(R"("id": "b", "mode": "breath", "displacementPx": 4, "cyclesPerLoop": 1)"));
    // Half a breath: the chest is fully raised.
    const auto frame = renderFrame(*zone, 6);
    const auto background = stillUnder(*zone, *w.still);
    const int width = static_cast<int>(zone->pixelSize.width);
    // The region's bottom edge, 0.9 of the view height, expressed in zone rows; minus 1 gives the
    // last row inside the region.
    const int bottom = static_cast<int>(std::round(w.scene.viewSize.height * 0.9 - zone->pixelRect.y)) - 1;
    int moved = 0;
    // Rows above bottom - 8 must move visibly: more than 100 pixels differ in green from the
    // still.
    forPixels(*zone, 0, 0, width, bottom - 8, [&](int x, int y) {
        moved += pixelAt(frame, width, x, y)[1] != pixelAt(background, width, x, y)[1];
    });
    EXPECT_GT(moved, 100);
    // The last row must stay within 1 of the still on all three colour channels; x is printed for
    // the first pixel that fails.
    forPixels(*zone, 0, bottom, width, bottom + 1, [&](int x, int y) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(pixelAt(frame, width, x, y)[c], pixelAt(background, width, x, y)[c], 1) << x;
    });
}

// Distance from p to the ellipse of semi-axes a, b about c, by dense sampling.
double ellipseDistance(Point p, Point c, double a, double b) {
    // The distance to the nearest of 2048 samples on the ellipse. It slightly overestimates the
    // true distance; at a semi-axis of 10.8 the samples lie about 0.03 pixels apart.
    double best = 1e9;
    for (int i = 0; i < 2048; ++i) {
        const double t = 2 * std::numbers::pi * i / 2048;
        best = std::min(best, std::hypot(p.x - c.x - a * std::cos(t), p.y - c.y - b * std::sin(t)));
    }
    return best;
}

// A flat grey zone with no warp, so only the rings change pixels.
V2ZoneRef ringZone(WaterScene& w) {
    // Grey 60 is the value the ring tests expect wherever no ring lights a pixel.
    w.still = flatStill(64, 48, 60);
    return w.build(passNode(R"("id": "r", "displacementPx": 0, "flow": {"size": 64})"));
}

void expectRingOnItsEllipse(double flatten) {
    WaterScene w;
    const V2ZoneRef zone = ringZone(w);
    const Point centre{32, 24};
    test::waterOf(zone).addRing({centre, 20, flatten, 2, 1, 2, 0, {1, 1, 1, 1}});
    // t = 1: life 0.5, semi-axis 20 × 0.54, stroke 2 × 0.95, full opacity.
    const auto frame = renderFrame(*zone, 1);
    // a = 20 × 0.54 = 10.8, and b scales it by flatten. e is half the 1.9-pixel stroke, so pixels
    // within e of the ellipse lie on the ring's line.
    const double a = 10.8, b = a * flatten, e = 0.95;
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    int lit = 0;
    forPixels(*zone, 0, 0, width, height, [&](int x, int y) {
        // Pixel centre in view coordinates, matching the ring's centre given in view pixels.
        const Point p{x + 0.5 + zone->pixelRect.x, y + 0.5 + zone->pixelRect.y};
        const double distance = ellipseDistance(p, centre, a, b);
        const int value = pixelAt(frame, width, x, y)[1];
        // A 1.5-pixel band around each edge of the stroke is left unchecked for antialiasing.
        // Beyond it the grey must be untouched, and inside it the line must be full white.
        if (distance > e + 0.75) {
            ASSERT_EQ(value, 60) << x << "," << y;
        }
        if (distance < e - 0.75) {
            ASSERT_EQ(value, 255) << x << "," << y;
            ++lit;
        }
    });
    // Requiring more than 10 lit pixels keeps the test from passing with no ring drawn at all.
    EXPECT_GT(lit, 10);
}

// A flatten of 0.45 gives a vertical semi-axis of 0.45 × 10.8 = 4.86.
TEST(WaterPass, ARingAtHalfLifeLiesOnItsEllipse) { expectRingOnItsEllipse(0.45); }

TEST(WaterPass, ARingOfEqualSemiAxesIsACircle) { expectRingOnItsEllipse(1); }

TEST(WaterPass, WarpsDrawRingsOnlyWhereTheirMaskIsZero) {
    WaterScene w;
    w.still = flatStill(64, 48, 60);
    // The polygon covers the middle of the region; its corners are outside it.
    const V2ZoneRef zone = w.build(R"({"id": "s", "mode": "drift", "displacementPx": 0, "period": 6,
        "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9},
        "mask": {"polygon": [{"u": 0.3, "v": 0.3}, {"u": 0.7, "v": 0.3}, {"u": 0.7, "v": 0.7}, {"u": 0.3, "v": 0.7}],
                 "featherPx": 0}})");
    // (10, 8) falls in a corner of the region, outside the polygon; (32, 24) lies inside it.
    const Point outside{10, 8}, inside{32, 24};
    for (const Point& c : {outside, inside}) test::waterOf(zone).addRing({c, 6, 1, 2, 1, 2, 0, {1, 1, 1, 1}});
    const auto frame = renderFrame(*zone, 1);
    const int width = static_cast<int>(zone->pixelSize.width);
    // At half life the rings have radius 3.24: their rightmost points.
    const auto at = [&](Point p) { return pixelAt(frame, width, static_cast<int>(p.x + 3.24 - zone->pixelRect.x), static_cast<int>(p.y - zone->pixelRect.y))[1]; };
    // The ring shows only where the warp's mask is zero.
    EXPECT_EQ(at(outside), 255);
    EXPECT_EQ(at(inside), 60);
}

TEST(WaterPass, BeyondEightyFourVisibleRingsTheFirstAreDrawn) {
    WaterScene w;
    const V2ZoneRef zone = ringZone(w);
    // 85 small rings on a grid; each lights its own pixels.
    for (int i = 0; i < 85; ++i)
        test::waterOf(zone).addRing({{10.0 + (i % 17) * 2.5, 10.0 + (i / 17) * 6.0}, 1, 1, 1, 1, 2, 0, {1, 1, 1, 1}});
    const V2WaterSurface::Frame data = test::waterOf(zone).frame(*zone, 1, {});
    // rings[0] is the number of rings passed to the shader, held at 84 although 85 were added.
    EXPECT_EQ(data.rings[0], 84);
    const auto frame = renderFrame(*zone, 1);
    const int width = static_cast<int>(zone->pixelSize.width);
    const auto at = [&](Point p) { return pixelAt(frame, width, static_cast<int>(p.x - zone->pixelRect.x), static_cast<int>(p.y - zone->pixelRect.y))[1]; };
    // Ring 83 is drawn (its rightmost point), ring 84 is not; nothing became NaN black.
    EXPECT_GT(at({10.0 + 15 * 2.5 + 0.54, 10.0 + 4 * 6.0}), 60);
    // Ring 84 is column 16 of row 4.
    EXPECT_EQ(at({10.0 + 16 * 2.5 + 0.54, 10.0 + 4 * 6.0}), 60);
    // Byte 1 of each pixel is green; nothing may fall below the grey of 60.
    for (std::size_t i = 1; i < frame.size(); i += 4) ASSERT_GE(frame[i], 60);
}

TEST(WaterPass, FoamBandsAndRipplesWithTilesEqualThemWithout) {
    const std::string json = passNode(R"("id": "f", "displacementPx": 2, "flow": {"size": 64}, "foam": [
        {"count": 24, "seed": 4, "lengthDp": 14, "glide": 0.05, "alpha": 0.9, "color": 16777215, "cyclesPerLoop": 2,
         "region": {"left": 0.1, "top": 0.3, "right": 0.9, "bottom": 0.8}}],
        "bands": [{"fromU": 0.1, "toU": 0.6, "v": 0.3, "lengthU": 0.2, "thicknessV": 0.04, "alpha": 0.8, "color": 16777215}],
        "ripples": [{"fromU": 0.8, "toU": 0.3, "v": 0.7, "lengthU": 0.3, "amplitudeV": 0.03, "alpha": 0.8, "color": 65535},
                    {"fromU": 0.2, "toU": 0.9, "v": 0.45, "lengthU": 0.1, "amplitudeV": 0.01, "alpha": 0.8, "color": 16711680}])");
    WaterScene tiled, plain;
    plain.scene.foamTiles = false;
    // Both scenes share one still, so the only difference between the zones is foamTiles.
    plain.still = tiled.still;
    const V2ZoneRef a = tiled.build(json), b = plain.build(json);
    // c8.z and c11.w are nonzero only when foam tiles are on.
    EXPECT_GT(constant(*a, 8, 2), 0);
    EXPECT_EQ(constant(*b, 8, 2), 0);
    EXPECT_GT(constant(*a, 11, 3), 0);  // element tiles
    EXPECT_EQ(constant(*b, 11, 3), 0);
    for (double t : {0.0, 1.3, 4.1, 7.7}) {
        const auto frame = renderFrame(*a, t);
        // With and without tiles the frames must match byte for byte, including at t = 0.
        EXPECT_EQ(frame, renderFrame(*b, t)) << t;
        if (t == 1.3) {
            EXPECT_GT(maxChannelDifference(frame, stillUnder(*a, *tiled.still)), 40);  // foam shows
        }
    }
}

TEST(WaterPass, AValidatedBandIsDrawn) {
    WaterScene w;
    w.still = flatStill(64, 48, 40);
    const V2ZoneRef zone = w.build(passNode(R"("id": "b", "displacementPx": 0, "flow": {"size": 64}, "bands": [
        {"fromU": 0.3, "toU": 0.7, "v": 0.5, "lengthU": 0.2, "thicknessV": 0.05, "alpha": 1, "color": 16777215}])"));
    EXPECT_FLOAT_EQ(floats(test::waterOf(zone).elements)[5], 3.2f);  // s × thicknessV × width(A)
    // Half its life (t = period / 4 with two cycles per period): at full strength in the middle.
    const auto frame = renderFrame(*zone, 3);
    const int width = static_cast<int>(zone->pixelSize.width);
    // The band's middle at view (32, 24) must be far brighter than the grey of 40.
    EXPECT_GT(pixelAt(frame, width, static_cast<int>(32 - zone->pixelRect.x), static_cast<int>(24 - zone->pixelRect.y))[1], 200);
}

// Every feature of each mode on; P the scene period.
struct LoopCase {
    const char* name;
    std::string json;
    // Whether the test adds a ring before checking the loop.
    bool rings;
};

std::vector<LoopCase> loopCases() {
    const std::string foam = R"("foam": [{"count": 12, "seed": 1, "lengthDp": 10, "glide": 0.05, "alpha": 0.8, "color": 16777215,
        "cyclesPerLoop": 1, "region": {"left": 0.1, "top": 0.2, "right": 0.9, "bottom": 0.8}}])";
    const std::string water = R"("id": "w", "period": 24, "displacementPx": 3, "flow": {"size": 64},
        "glint": {"amount": 0.2, "threshold": 0.2}, "flicker": {"amount": 0.2, "threshold": 0.2},
        "bands": [{"fromU": 0.2, "toU": 0.8, "v": 0.4, "lengthU": 0.1, "thicknessV": 0.03, "alpha": 0.6, "color": 16777215}],
        "ripples": [{"fromU": 0.2, "toU": 0.8, "v": 0.6, "lengthU": 0.2, "amplitudeV": 0.02, "alpha": 0.6, "color": 16777215}], )" + foam;
    return {
        {"water", passNode(water), false},
        {"water with rings", passNode(water), true},
        {"sway", passNode(R"("id": "s", "mode": "sway", "pivot": {"u": 0.5, "v": 0.9}, "displacementPx": 3, "period": 8,
            "gust": {"period1": 12, "period2": 24})"), true},
        {"drift", passNode(R"("id": "d", "mode": "drift", "displacementPx": 3, "period": 6, "vertical": {"displacementPx": 2, "period": 12})"), true},
        {"breath", passNode(R"("id": "b", "mode": "breath", "displacementPx": 3, "sighAt": 0.3)"), false},
    };
}

TEST(WaterPass, EveryModeClosesItsLoop) {
    for (const LoopCase& c : loopCases()) {
        SCOPED_TRACE(c.name);
        WaterScene w;
        // Each zone is rendered at t and t + 24, one scene period apart.
        w.scene.period = 24;
        const V2ZoneRef zone = w.build(c.json);
        ASSERT_TRUE(zone);
        // A ring that runs out of life within the frames checked.
        if (c.rings) test::waterOf(zone).addRing({{30, 22}, 14, 0.4, 2, 0.8, 3, 0.5, {1, 0.9, 0.8, 1}});
        for (double t : {1.3, 7.9}) {
            const auto a = renderFrame(*zone, t), b = renderFrame(*zone, t + 24);
            // Without rings the frames must be identical; with rings a difference of 1 is allowed.
            EXPECT_LE(maxChannelDifference(a, b), c.rings ? 1 : 0) << t;
        }
    }
}

TEST(WaterPass, FoamAndFlickerStayContinuousAcrossAPeriodSeamThatIsNotALoop) {
    WaterScene w;
    w.scene.loop = 10;
    // The seams at 24 and 48 are multiples of the zone's period of 24 but fall inside the scene
    // period of 120.
    w.scene.period = 120;
    const V2ZoneRef zone = w.build(passNode(R"("id": "w", "period": 24, "displacementPx": 2, "flow": {"size": 64},
        "flicker": {"amount": 0.4, "threshold": 0.0},
        "foam": [{"count": 16, "seed": 3, "lengthDp": 12, "alpha": 1, "color": 16777215, "cyclesPerLoop": 1,
                  "region": {"left": 0.1, "top": 0.2, "right": 0.9, "bottom": 0.8}}])"));
    // The sum of absolute byte differences between two frames.
    const auto change = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        long sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
        return sum;
    };
    const double step = 1.0 / 30;
    for (double seam : {24.0, 48.0}) {
        std::vector<std::vector<std::uint8_t>> frames;
        // Four frames at 30 fps: two before the seam, one on it, one after. frames[1] to frames[2]
        // is the step that crosses it.
        for (int k = -2; k <= 1; ++k) frames.push_back(renderFrame(*zone, seam + k * step));
        const long before = change(frames[0], frames[1]), across = change(frames[1], frames[2]), after = change(frames[2], frames[3]);
        // The jump across the seam may be at most twice the larger neighbouring change, with a
        // slack of 2000.
        EXPECT_LE(across, 2 * std::max(before, after) + 2000) << seam << ": " << before << " " << across << " " << after;
    }
}

}  // namespace
}  // namespace zorvik::testing

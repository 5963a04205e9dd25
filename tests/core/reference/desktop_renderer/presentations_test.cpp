// Blink and effect presentations: the lid band's travel, the eye clips, the water patch's pose
// and opacity, and the firefly sprites (their sides, order, cache keys and stacking band).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/reference/scene_renderer.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::RGBA;
using namespace test::palette;

// One blink's fields as a JSON fragment without braces. The closed patch spans 0.2…0.8 of the
// artwork, and each eye is a 0.2 × 0.1 box, which is 20 × 10 points in the 100-point artwork.
constexpr const char* kPresentedEyes =
    R"("closedPatchRes":"closed.png","closedPatch":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.8},)"
    R"("leftEye":{"left":0.25,"top":0.4,"right":0.45,"bottom":0.5},)"
    R"("rightEye":{"left":0.55,"top":0.4,"right":0.75,"bottom":0.5},"timesInLoop":[0])";

// A 100 × 100 master shown in a 100 × 100 view, so the artwork is the view.
std::shared_ptr<LoadedScene> presentedScene(const std::string& modules, const char* desktop = nullptr) {
    return test::sceneWith(test::solidImage(100, 100, kGrey), R"({"loopSeconds":12)" + modules + "}", desktop,
                           {{"closed.png", test::solidImage(6, 6, kRed)}});
}

TEST(BlinkPresentationTest, BandTravelsFromAboveTheEyeToItsEndAndClipsFollowTheWarp) {
    // Each case gives a scene time, optional desktop JSON (null for none) and a warps fragment
    // appended after the blinks array. It also gives the closure and hidden flag the time should
    // produce.
    struct Case {
        const char* name;
        double time;  // closure 0 at 6 s, 1 at 0.45 s
        const char* desktop;
        const char* warps;
        double closure;
        bool hidden;
    } cases[] = {
        {"open eyes: band centred 0.175 eye heights above the eye", 6, nullptr, "", 0, true},
        {"closed eyes: band centre at the end point plus half a band", 0.45, nullptr, "", 1, false},
        {"closed eyes with desktop data: the end is the patch's bottom", 0.45, R"({"phoneWidth":1})", "", 1, false},
        {"a warp moves the clips", 0.45, nullptr,
         R"(,"warps":[{"kind":"SWAY","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":10,"cyclesPerLoop":1}])",
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneRenderer renderer(presentedScene(std::string(R"(,"blinks":[{)") + kPresentedEyes + "}]" + c.warps, c.desktop));
        const Rect artwork = renderer.artworkRect(100, 100);
        // Eye fractions times 100 are taken as points below, which only holds while the artwork is
        // exactly the view.
        ASSERT_EQ(artwork, (Rect{0, 0, 100, 100}));
        const auto presentations = renderer.blinkPresentations(100, 100, c.time);
        ASSERT_EQ(presentations.size(), 2u);
        // The blink node is read back from the manifest so the expected clips come from the same
        // helpers the renderer uses.
        const SceneNode blink = renderer.scene->manifest().scene.member("blinks").arrayValue()[0];
        const auto clips = renderer.eyeClips(blink, artwork);
        // The same density goes into warpOffset, so the expected clip offset matches the
        // renderer's own.
        const double d = renderer.pointsPerDp(100, 100, artwork);
        const Rect patch = SceneRenderer::region(blink.member("closedPatch"), artwork);  // 20, 20, 60, 60
        for (std::size_t i = 0; i < 2; ++i) {
            const BlinkPresentation& p = presentations[i];
            // The left eye is 0.25…0.45 × 0.4…0.5 of the artwork, giving (25, 40, 20, 10); the
            // right eye starts at x 55.
            const Rect eye{i == 0 ? 25.0 : 55.0, 40, 20, 10};
            // half = 0.35 × 10 = 3.5 is half the band's height, and start = 40 − 1.75 = 38.25.
            // Without desktop data, end = 48.25, so a closed band centres at 51.75. With desktop
            // data, end is the patch bottom 80, giving a centre of 83.5.
            const double half = 0.35 * eye.height, start = eye.minY() - half / 2;
            const double end = c.desktop ? patch.maxY() : start + eye.height;
            // The band's centre, as a fraction of the patch from its top.
            const double centre = (p.gradientStart + p.gradientEnd) / 2 * patch.height + patch.minY();
            const double expectedCentre = c.closure == 0 ? eye.minY() - 0.175 * eye.height : end + half;
            EXPECT_NEAR(centre, expectedCentre, 1e-9);
            EXPECT_NEAR((p.gradientEnd - p.gradientStart) * patch.height, 2 * half, 1e-9);
            EXPECT_EQ(p.hidden, c.hidden);
            // The warp is sampled at the eye's centre in unit coordinates, (0.35, 0.45) for the
            // left eye.
            const Point offset = renderer.warpOffset({eye.midX() / 100, eye.midY() / 100}, c.time, d);
            // Only the warp case has to move the clip visibly. The equality checks below hold for
            // whatever offset the call returns.
            if (*c.warps) {
                EXPECT_GT(std::hypot(offset.x, offset.y), 0.01);
            }
            EXPECT_NEAR(p.clip.x, clips[i].clip.x + offset.x, 1e-9);
            EXPECT_NEAR(p.clip.y, clips[i].clip.y + offset.y, 1e-9);
            // The image spans the whole 60 × 60 patch, shifted left by the clip's minX so it lines
            // up in the clip's own coordinates; its top stays at 0.
            EXPECT_EQ(p.imageFrame, (Rect{patch.minX() - clips[i].clip.minX(), 0, patch.width, patch.height}));
            EXPECT_EQ(p.image->width(), 6);
        }
        if (c.desktop) {
            // The clips meet at the split between the eyes, overlapping by min(100 / 6720, 0.5).
            EXPECT_NEAR(presentations[0].clip.maxX(), 50 + 100 / 6720.0, 1e-9);
            EXPECT_NEAR(presentations[1].clip.minX(), 50 - 100 / 6720.0, 1e-9);
        } else {
            // Without desktop data each clip is 2.2 eye widths wide, which is 44 points.
            EXPECT_NEAR(presentations[0].clip.width, 2.2 * 20, 1e-9);
        }
    }
}

TEST(BlinkPresentationTest, BlinkWithoutItsPatchImageIsLeftOut) {
    SceneRenderer renderer(presentedScene(std::string(R"(,"blinks":[{"closedPatchRes":"gone.png"},{)") +
                                          kPresentedEyes + "}]"));
    // The first blink names a resource the scene lacks and contributes nothing. The second still
    // yields its two presentations, one per eye.
    EXPECT_EQ(renderer.blinkPresentations(100, 100, 0.45).size(), 2u);
}

std::string fireflyEntry(const std::string& extra) {
    // Seed 9, colour 0xFF8000 at alpha 0.8, over a region of (10, 20, 80, 50) points. `extra`
    // lands before the closing brace, so it must begin with a comma.
    return R"({"kind":"FIREFLY","seed":9,"color":16744448,"alpha":0.8,)"
           R"("region":{"left":0.1,"top":0.2,"right":0.9,"bottom":0.7})" +
           extra + "}";
}

TEST(EffectPresentationTest, FirefliesComeAsGlowThenCoreInTheirEntrysBand) {
    SceneRenderer renderer(presentedScene(R"(,"atmosphere":[)" + fireflyEntry(R"(,"count":3,"sizeDp":40)") + "," +
                                          R"({"kind":"SNOW","count":5,"region":{"left":0,"top":0,"right":1,"bottom":1}},)" +
                                          fireflyEntry(R"(,"count":0,"sizeDp":4)") + "," +
                                          fireflyEntry(R"(,"count":1,"sizeDp":4,"behindSprites":true)") + "," +
                                          fireflyEntry(R"(,"count":1,"sizeDp":4,"behindSprites":1)") + "]"));
    // scale is in pixels per point; sprite bitmaps are sized in pixels and frames in points.
    const double time = 2.5, scale = 2;
    const auto presentations = renderer.effectPresentations(100, 100, time, scale);
    // Entry 0: three fireflies; SNOW and count 0: none; entries 3 and 4: one each.
    ASSERT_EQ(presentations.size(), 2u * (3 + 1 + 1));
    const double d = renderer.pointsPerDp(100, 100, renderer.artworkRect(100, 100));
    // effectPresentations leaves the renderer's density at the points-per-dp value it used.
    EXPECT_EQ(renderer.density, d);

    const Rect region{10, 20, 80, 50};
    // This yields 15 samples for seed 9, five per firefly, consumed in groups: firefly j reads
    // samples 5j…5j+4.
    const auto& samples = renderer.randomSamples(9, 15);
    // The phase is fract(2.5 / 12) ≈ 0.208 of the 12 s loop.
    const double phase = SceneRenderer::fract(time / 12);
    for (int j = 0; j < 3; ++j) {
        const double* s = &samples[5 * j];
        // base scales sizeDp by d and by a per-firefly factor 0.75 × s1 + 0.5. angle makes one
        // turn per loop, offset by s2.
        const double base = 40 * d * (0.75 * s[1] + 0.5), angle = (phase + s[2]) * 2 * std::numbers::pi;
        // The home position sits within the middle 84% of the region, offset 8% from its edge. It
        // swings sideways by 4% of the region width and bobs vertically by 2.5% of its height.
        const double x = region.minX() + region.width * (0.84 * s[3] + 0.08) + std::sin(angle) * 0.04 * region.width;
        const double y = region.minY() + region.height * (0.84 * s[4] + 0.08) +
                         0.025 * region.height * std::cos(angle + 2 * std::numbers::pi * s[2]);
        // The glow follows half a sine over the firefly's own phase, and opacity is the entry
        // alpha times glowing².
        const double glowing = std::sin(SceneRenderer::fract(phase + s[0]) * std::numbers::pi);
        for (int core = 0; core < 2; ++core) {
            const EffectPresentation& p = presentations[2 * j + core];
            // The radius is 3.6 × base for the glow and 0.3 × base for the core. The side is
            // ceil(scale × (2 × radius + 2)) pixels and never less than 2.
            const double side = std::max(std::ceil(scale * (2 * (core ? 0.3 : 3.6) * base + 2)), 2.0);
            EXPECT_EQ(p.image->width(), side);
            EXPECT_NEAR(p.frame.midX(), x, 1e-9);
            EXPECT_NEAR(p.frame.midY(), y, 1e-9);
            // The frame is centred on the firefly and measures side / scale points, so the bitmap
            // maps one pixel per device pixel.
            EXPECT_NEAR(p.frame.width, side / scale, 1e-9);
            EXPECT_NEAR(p.opacity, 0.8 * glowing * glowing, 1e-6);
            EXPECT_EQ(p.clip, region);
            EXPECT_EQ(p.position, EffectPresentation::Position::foreground);
            const std::string key = "firefly:0:" + std::to_string(j) + ":" + (core ? "true" : "false") + ":" +
                                    std::to_string(static_cast<int>(side));
            ASSERT_TRUE(renderer.crops.contains(key)) << key;
            EXPECT_EQ(renderer.crops[key], p.image);
        }
        if (j == 0) {
            // The glow: 160/255 of the colour at its centre; the core: the colour, opaque.
            test::keepFrame(*presentations[0].image, "firefly-glow");
            const Image& glow = *presentations[0].image;
            const RGBA middle = test::pixel(glow, glow.width() / 2, glow.height() / 2);
            EXPECT_NEAR(middle.a, 160, 12);
            EXPECT_NEAR(middle.r, 160, 12);  // premultiplied 0xFF8000
            EXPECT_NEAR(middle.g, 80, 8);
            // The glow fades to fully clear at the sprite's corner.
            EXPECT_EQ(test::pixel(glow, 0, 0).a, 0);
            const Image& core = *presentations[1].image;
            test::expectNear(test::pixel(core, core.width() / 2, core.height() / 2), {255, 128, 0, 255}, 2, "core");
        }
    }
    // Presentations 6 and 7 come from entry 3, whose behindSprites is the boolean true.
    // Presentations 8 and 9 come from entry 4.
    EXPECT_EQ(presentations[6].position, EffectPresentation::Position::behindSprites);
    EXPECT_EQ(presentations[8].position, EffectPresentation::Position::foreground);  // 1 is not the Bool true
    EXPECT_TRUE(renderer.crops.contains("firefly:3:0:false:" + std::to_string(presentations[6].image->width())));

    // A second call with the same scale hands out the same sprites, making none.
    const std::size_t cached = renderer.crops.size();
    // The time changes but the scale does not; sprite sides depend only on size and scale, so
    // every key is already cached.
    const auto again = renderer.effectPresentations(100, 100, time + 1, scale);
    ASSERT_EQ(again.size(), presentations.size());
    EXPECT_EQ(renderer.crops.size(), cached);
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].image, presentations[i].image) << i;
}

TEST(EffectPresentationTest, SpriteSidesNeverFallBelowTwoPixels) {
    struct Case {
        double coreRadius, scale;
        int side;
    } cases[] = {
        {0, 0.25, 2},    // ceil(0.5) = 1
        {0, 0.1, 2},     // ceil(0.2) = 1
        {0.45, 1, 3},    // ceil(2.9) = 3
        {0, 1, 2},
    };
    for (const Case& c : cases) {
        // One firefly whose core radius 0.3 × b comes out at the case's radius.
        SceneRenderer probe(presentedScene(R"(,"atmosphere":[)" + fireflyEntry(R"(,"count":1,"sizeDp":1)") + "]"));
        const double d = probe.pointsPerDp(100, 100, probe.artworkRect(100, 100));
        const double s1 = probe.randomSamples(9, 5)[1];
        // This inverts base so that 0.3 × base equals the case's core radius. At scale 1 a radius
        // of 0.45 gives ceil(2 × 0.45 + 2) = 3.
        const double sizeDp = c.coreRadius / 0.3 / (d * (0.75 * s1 + 0.5));
        SceneRenderer renderer(presentedScene(R"(,"atmosphere":[)" +
                                              fireflyEntry(R"(,"count":1,"sizeDp":)" + std::to_string(sizeDp)) + "]"));
        const auto presentations = renderer.effectPresentations(100, 100, 1, c.scale);
        ASSERT_EQ(presentations.size(), 2u);
        // Index 1 is the core, the smaller sprite and the one the two-pixel floor reaches.
        EXPECT_EQ(presentations[1].image->width(), c.side) << c.coreRadius << " at " << c.scale;
        EXPECT_NEAR(presentations[1].frame.width, c.side / c.scale, 1e-9);
    }
}

TEST(EffectPresentationTest, WaterPatchSwaysAndItsOpacityIsClamped) {
    struct Case {
        const char* alpha;
        double time;
        double opacity;
    } cases[] = {
        {R"("alpha":0.38)", 0, 0.46},                      // 0.38 + cos 0 × 0.08
        {R"("alpha":0.95,"alphaSwing":0.5)", 0, 1},        // clamped from 1.45
        {R"("alpha":0.05,"alphaSwing":0.5)", 6, 0},        // half a sway later: 0.05 - 0.5 clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        // The water region is the lower half, (0, 50, 100, 50) in points, with one sway per period
        // and one loop per period.
        SceneRenderer renderer(presentedScene(R"(,"waterSurface":{"region":{"left":0,"top":0.5,"right":1,"bottom":1},)" +
                                              std::string(c.alpha) + R"(,"swaysPerPeriod":1,"loopsPerPeriod":1})"));
        const auto presentations = renderer.effectPresentations(100, 100, c.time, 1);
        ASSERT_EQ(presentations.size(), 1u);
        const EffectPresentation& water = presentations[0];
        EXPECT_EQ(water.position, EffectPresentation::Position::water);
        EXPECT_NEAR(water.opacity, c.opacity, 1e-6);
        // The water is clipped to the whole artwork, not to its region.
        EXPECT_EQ(water.clip, (Rect{0, 0, 100, 100}));
        const double d = renderer.density;
        // The sway makes one cycle per 12 s loop, so at t = 6 its cosine is −1 and the opacity
        // swing is subtracted. The rise makes five cycles per loop.
        const double sway = c.time * 2 * std::numbers::pi / 12;
        const double rise = std::sin(c.time * 5 * 2 * std::numbers::pi / 12);
        // The patch drifts horizontally by up to 0.9 dp and bobs vertically by 2.2 dp about its
        // region's top at 50.
        EXPECT_NEAR(water.frame.x, std::cos(sway) * 0.9 * d, 1e-9);
        EXPECT_NEAR(water.frame.y, 50 + 2.2 * d * rise, 1e-9);
        EXPECT_EQ(water.frame.size(), (Size{100, 50}));
    }
}

TEST(EffectPresentationTest, UnvalidatedFireflyNumbersLeaveTheirEntryOut) {
    // A version-1 scene is not validated: counts and seeds the layer tree would refuse.
    for (const char* bad : {R"("count":1e300,"seed":1)", R"("count":-4,"seed":1)", R"("count":2.5,"seed":1)",
                            R"("count":1,"seed":-1)", R"("count":1,"seed":1e30)"}) {
        // The bad entry comes first as index 0, so the good entry's sprites carry entry index 1 in
        // their cache key.
        const std::string entry = std::string(R"({"kind":"FIREFLY","sizeDp":2,"region":{"left":0,"top":0,"right":1,"bottom":1},)") +
                                  bad + "}";
        SceneRenderer renderer(presentedScene(R"(,"atmosphere":[)" + entry + "," +
                                              fireflyEntry(R"(,"count":1,"sizeDp":2)") + "]"));
        const auto presentations = renderer.effectPresentations(100, 100, 1, 1);
        // Only the good entry's glow and core come out.
        ASSERT_EQ(presentations.size(), 2u) << bad;
        EXPECT_TRUE(renderer.crops.contains("firefly:1:0:false:" + std::to_string(presentations[0].image->width())));
        // With the bad entry skipped, dirtyRegions also reports a single region.
        EXPECT_TRUE(renderer.dirtyRegions(100, 100, 1, false, false, true).size() == 1u) << bad;
    }
}

}  // namespace
}  // namespace zorvik

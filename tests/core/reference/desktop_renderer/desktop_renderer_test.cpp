// The desktop renderer over a theme loaded from disk: its still (master, fit, backdrop), its
// frame (the compositor's passes without what a host shows as layers), the water-surface rect
// and the dirty regions it lists.

#include <gtest/gtest.h>

#include <string>

#include "base/motion_error.h"
#include "tests/core/reference/desktop_renderer/desktop_renderer_fixture.h"

namespace zorvik {
namespace {

using nlohmann::json;
using test::RGBA;
using namespace test::palette;

const json kEmptyScene = {{"loopSeconds", 12}};

// Green on the left half, blue on the right.
ImageRef halvesImage(int width, int height) {
    return test::paintedImage(width, height, [=](int x, int) { return x < width / 2 ? kGreen : kBlue; });
}

TEST(DesktopStillTest, FittedMasterStandsOnBlackOrOnItsBackdrop) {
    struct Case {
        const char* name;
        int masterWidth, masterHeight;
        bool fit, backdrop;
        double viewWidth, viewHeight, scale;
        Rect artwork;
        // (x, y) in pixels of the still and the colour there.
        std::vector<std::pair<std::pair<int, int>, RGBA>> expected;
    } cases[] = {
        {"wide master fitted in a square: black bars above and below", 2000, 1000, true, false, 1000, 1000, 0.1,
         {0, 250, 1000, 500},
         {{{50, 10}, kBlack}, {{50, 30}, kRed}, {{50, 70}, kRed}, {{50, 90}, kBlack}}},
        {"filled master covers the view; the backdrop is not drawn", 1000, 1000, false, true, 1000, 500, 0.2,
         {0, -250, 1000, 1000},
         {{{5, 50}, kRed}, {{195, 50}, kRed}}},
        {"narrow backdrop stretched to the view's width beside a fitted square master", 1000, 1000, true, true, 1000,
         500, 0.2, {250, 0, 500, 500},
         {{{10, 50}, kGreen}, {{190, 50}, kBlue}, {{100, 50}, kRed}}},
        {"backing scale 2 doubles the pixels", 40, 20, true, false, 40, 20, 2, {0, 0, 40, 20},
         {{{0, 0}, kRed}, {{79, 39}, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto disk = test::themeOnDisk(kEmptyScene, test::solidImage(c.masterWidth, c.masterHeight, kRed),
                                            c.backdrop ? halvesImage(50, 100) : nullptr);
        DesktopRenderer renderer(disk->theme, c.fit);
        EXPECT_EQ(renderer.artworkRect(c.viewWidth, c.viewHeight), c.artwork);
        const ImageRef still = renderer.renderStill(c.viewWidth, c.viewHeight, c.scale);
        test::keepFrame(*still, std::string("desktop-still-") + std::to_string(&c - cases));
        EXPECT_EQ(still->width(), static_cast<int>(c.viewWidth * c.scale + 0.5));
        EXPECT_EQ(still->height(), static_cast<int>(c.viewHeight * c.scale + 0.5));
        for (const auto& [at, colour] : c.expected)
            test::expectNear(test::pixel(*still, at.first, at.second), colour, 2,
                             std::to_string(at.first) + "," + std::to_string(at.second));
    }
}

TEST(DesktopStillTest, PixelSizeRoundsHalvesAwayFromZeroAndAMissingMasterIsAnExportFailure) {
    const auto disk = test::themeOnDisk(kEmptyScene, test::solidImage(8, 8, kRed));
    DesktopRenderer renderer(disk->theme, false);
    const ImageRef still = renderer.renderStill(10.5, 3.2, 1);
    EXPECT_EQ(still->width(), 11);
    EXPECT_EQ(still->height(), 3);

    disk->theme->releaseMaster();
    try {
        renderer.renderStill(10, 10, 1);
        ADD_FAILURE() << "a still without its master";
    } catch (const MotionError& error) {
        EXPECT_EQ(error.errorCase(), MotionError::Case::exportFailed);
    }
}

// Snow behind and in front of the sprites, fireflies, a blink, a sprite, the water surface, the
// light and a half-clear foreground: of these, the frame draws the snow and the foreground only.
json busyScene() {
    return json::parse(R"({"loopSeconds":12,
        "atmosphere":[
          {"kind":"SNOW","count":40,"seed":3,"sizeDp":6,"color":16777215,"alpha":1,"behindSprites":true,
           "region":{"left":0,"top":0,"right":1,"bottom":1}},
          {"kind":"FIREFLY","count":30,"seed":4,"sizeDp":5,"color":16776960,"alpha":1,
           "region":{"left":0,"top":0,"right":1,"bottom":1}}],
        "waterSurface":{"region":{"left":0,"top":0.6,"right":1,"bottom":1},"alpha":0.9,
           "bands":[{"v":0.8,"fromU":0,"toU":1,"alpha":1,"color":16777215}]},
        "light":{"amount":1,"cyclesPerLoop":1,"phase":1.5},
        "blinks":[{"closedPatchRes":"master.png","closedPatch":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.8},
           "leftEye":{"left":0.25,"top":0.4,"right":0.45,"bottom":0.5},
           "rightEye":{"left":0.55,"top":0.4,"right":0.75,"bottom":0.5},"timesInLoop":[0]}]})");
}

TEST(DesktopFrameTest, FrameIsTheCompositorsPassesWithoutHostLayers) {
    const auto disk = test::themeOnDisk(busyScene(), test::checkerImage(64, 64, 8));
    DesktopRenderer desktop(disk->theme, false);
    auto frame = test::flippedCanvas(64, 64);
    desktop.draw(*frame, 64, 64, 0.45);  // the blink is closed at 0.45 s
    test::keepFrame(*frame, "desktop-frame");

    // The same scene through the compositor with every host-shown piece switched off.
    SceneRenderer compositor(disk->theme->scene());
    SceneRenderer::PassSwitches none;
    none.artwork = none.light = none.sprites = none.blinks = none.zoneContent = none.waterSurface = false;
    auto expected = test::flippedCanvas(64, 64);
    compositor.draw(*expected, 64, 64, 0.45, none);
    EXPECT_EQ(test::maxChannelDifference(*frame->makeImage(), *expected->makeImage()), 0);

    // Snow was drawn; the artwork (an opaque checker) was not.
    int drawn = 0, opaque = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int a = test::pixel(*frame, x, y).a;
            drawn += a > 0;
            opaque += a == 255;
        }
    EXPECT_GT(drawn, 0);
    EXPECT_LT(opaque, 64 * 64 / 2);
}

TEST(DesktopFrameTest, LaterPassesLieOnTopAndAReleasedMasterDrawsNothing) {
    // Snow everywhere, then the foreground's opaque left half: the later pass covers the snow.
    const ImageRef foreground =
        test::paintedImage(32, 32, [](int x, int) { return x < 16 ? kBlue : test::RGBA{0, 0, 0, 0}; });
    json scene = busyScene();
    auto disk = test::themeOnDisk(scene, test::solidImage(32, 32, kGrey));
    // The loader never sets a foreground; the theme's scene is rebuilt around one.
    const LoadedScene& loaded = *disk->theme->scene();
    const auto withForeground = LoadedScene::make(loaded.manifest(), loaded.images(), nullptr, SceneNode(), foreground);

    DesktopRenderer desktop(disk->theme, false);
    desktop.renderer().scene = withForeground;
    auto frame = test::filledCanvas(32, kRed);
    desktop.draw(*frame, 32, 32, 1);
    test::keepFrame(*frame, "desktop-frame-foreground");
    bool snowOnRight = false;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(test::pixel(*frame, x, y), kBlue) << x << "," << y;
        for (int x = 16; x < 32; ++x) snowOnRight |= test::pixel(*frame, x, y) != kRed;
    }
    EXPECT_TRUE(snowOnRight);

    // Once the stills exist the master is released, and the frame draws nothing at all.
    DesktopRenderer released(disk->theme, false);
    disk->theme->releaseMaster();
    auto untouched = test::filledCanvas(32, kRed);
    released.draw(*untouched, 32, 32, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(test::pixel(*untouched, x, y), kRed) << x << "," << y;
}

TEST(DesktopFrameTest, WaterSurfaceRectAndTheListsWithoutHostLayers) {
    const auto disk = test::themeOnDisk(busyScene(), test::solidImage(100, 100, kGrey));
    DesktopRenderer desktop(disk->theme, false);
    // 100 × 100 master filling 100 × 50: artwork (0, -25, 100, 100), water from y 35 to 75.
    EXPECT_EQ(desktop.waterSurfaceRect(100, 50), (Rect{0, 35, 100, 15}));

    const auto dry = test::themeOnDisk(kEmptyScene, test::solidImage(100, 100, kGrey));
    EXPECT_FALSE(DesktopRenderer(dry->theme, false).waterSurfaceRect(100, 50));

    // Only the snow entry's region: no blink, firefly or water rect even with the blink shut.
    const std::vector<Rect> regions = desktop.dirtyRegions(100, 50, 0.45);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (Rect{0, 0, 100, 50}));
    EXPECT_GT(desktop.renderer().dirtyRegions(100, 50, 0.45, true, true, true).size(), 2u);
}

}  // namespace
}  // namespace zorvik

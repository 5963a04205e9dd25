// The compositor end to end: finished frames, the artwork flat or through its warps, the
// foreground, modules without a drawer, loop closure and sprite-sheet cells.

#include <gtest/gtest.h>

#include <cmath>

#include "core/reference/scene_mesh.h"
#include "core/package/motion_error.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::expectNear;
using test::pixel;
using test::RGBA;

class SceneCompositorTest : public test::MainThreadTest {};

using namespace test::palette;

// Runs one render and returns the case carried by the MotionError it throws. If render returns
// normally, it records a non-fatal failure and returns invalid, so the caller's comparison fails
// as well.
MotionError::Case renderErrorCase(SceneRenderer& renderer, double width, double height, double time = 0) {
    try {
        renderer.render(width, height, time);
    } catch (const MotionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "render did not throw";
    return MotionError::Case::invalid;
}

using test::maxChannelDifference;

TEST_F(SceneCompositorTest, WithoutTheBackgroundTheFrameIsTransparent) {
    // A null background gives the scene no artwork. The light module at amount 0.5 must still
    // leave every byte at zero, so no pass may paint where there is no artwork.
    SceneRenderer renderer(test::sceneWith(nullptr, R"({"loopSeconds":12,"light":{"amount":0.5}})"));
    const ImageRef frame = renderer.render(20, 10, 0);
    EXPECT_EQ(frame->width(), 20);
    EXPECT_EQ(frame->pixelFormat(), PixelFormat::rgba8);
    // Every byte is checked, alpha included, so a fully transparent frame is required and not
    // merely a black one.
    EXPECT_TRUE(std::all_of(frame->data(), frame->data() + frame->byteCount(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SceneCompositorTest, FrameSizesOutsideWhatABitmapHoldsFailToExport) {
    SceneRenderer renderer(test::sceneWith(test::solidImage(4, 4, kRed), R"({"loopSeconds":12})"));
    // Each size fails for its own reason: 0.5 truncates to a zero width, 32768 is too tall, NaN
    // and −∞ are not sizes, and 1e308 overflows any bitmap dimension. Every one must raise
    // exportFailed rather than any other case.
    for (auto [w, h] : {std::pair{0.5, 10.0}, {10.0, 32768.0}, {NAN, 10.0}, {1e308, 10.0}, {10.0, -INFINITY}})
        EXPECT_EQ(renderErrorCase(renderer, w, h), MotionError::Case::exportFailed) << w << " × " << h;
    // Fractions are cut off, not rounded: 10.9 × 1.5 becomes a 10 × 1 bitmap.
    EXPECT_EQ(renderer.render(10.9, 1.5, 0)->width(), 10);  // truncated
}

TEST_F(SceneCompositorTest, ForegroundCoversTheWholeCanvasOverAFittedArtwork) {
    // An 8×8 frame: a blue one-pixel border round a transparent inside.
    const ImageRef frame = test::paintedImage(8, 8, [](int x, int y) {
        return (x == 0 || y == 0 || x == 7 || y == 7) ? kBlue : kClear;
    });
    SceneRenderer renderer(
        test::sceneWith(test::solidImage(20, 10, kRed), R"({"loopSeconds":12})", nullptr, {}, {}, frame));
    // A 20×10 artwork fitted into 40×40 is scaled 2× to 40×20 and centred vertically. The 8×8
    // foreground stretches over the whole canvas at 5 pixels per frame pixel, so its border covers
    // rows 0–4 and 35–39, outside the artwork's rows 10–29.
    renderer.fitArtwork = true;  // the artwork lies in (0, 10, 40, 20)
    const ImageRef image = renderer.render(40, 40, 0);
    test::keepFrame(*image, "compositor-foreground");
    expectNear(pixel(*image, 1, 1), kBlue, 2, "foreground border above the artwork");
    expectNear(pixel(*image, 20, 38), kBlue, 2, "foreground border below the artwork");
    // Row 7 lies inside the foreground's transparent middle but above the artwork, so nothing at
    // all is painted there.
    expectNear(pixel(*image, 20, 7), kClear, 2, "inside the frame, above the artwork");
    expectNear(pixel(*image, 20, 20), kRed, 2, "artwork through the frame");
}

TEST_F(SceneCompositorTest, TheLightPassIsLastAndSwitchedOffByItsSwitch) {
    // Warm light at its peak (t = L/4) adds (0.5, 0.5, 0.5) over the red artwork.
    SceneRenderer renderer(test::sceneWith(test::solidImage(4, 4, kRed),
                                           R"({"loopSeconds":12,"light":{"amount":0.5,"warmColor":16777215}})"));
    auto canvas = test::flippedCanvas(8, 8);
    renderer.draw(*canvas, 8, 8, 3);
    EXPECT_FALSE(renderer.renderingError);
    // Red is already at 255. Green and blue rise from 0 by 0.5 × 255, about 128.
    expectNear(pixel(*canvas, 4, 4), {255, 128, 128, 255}, 1, "the light over the artwork");

    // The six-switch draw skips the light pass, and an empty module counts as absent.
    SceneRenderer::PassSwitches switches;
    switches.light = false;
    // The same canvas is reused. The expected pure red with zero tolerance shows that the second
    // draw overwrites the lit pixel completely.
    renderer.draw(*canvas, 8, 8, 3, switches);
    EXPECT_FALSE(renderer.renderingError);
    expectNear(pixel(*canvas, 4, 4), kRed, 0, "the artwork alone");
    // An empty foam list and a null light must both behave as if the module were absent, without
    // throwing.
    SceneRenderer empty(test::sceneWith(test::solidImage(4, 4, kRed), R"({"loopSeconds":12,"foam":[],"light":null})"));
    EXPECT_NO_THROW(empty.render(8, 8, 0));
    // A signature node is drawn by the emitter; one without layers draws nothing and is no error.
    SceneRenderer signature(test::sceneWith(test::solidImage(4, 4, kRed), R"({"loopSeconds":12})", nullptr, {},
                                            SceneNode::decode(R"({"kind":"sparkle"})")));
    EXPECT_NO_THROW(signature.render(8, 8, 0));
}

TEST_F(SceneCompositorTest, WithoutWarpsTheFlatBackgroundIsReused) {
    SceneRenderer renderer(test::sceneWith(test::checkerImage(32, 16, 4), R"({"loopSeconds":12,"warps":[]})"));
    const ImageRef first = renderer.render(64, 32, 0);
    // The flat background exists only after the first render, and its image id identifies the
    // cached bitmap.
    ASSERT_TRUE(renderer.flatBackground);
    const std::uint64_t cached = renderer.flatBackground->image->id();
    // A different time at the same size must keep the same cached image and give byte-identical
    // frames.
    const ImageRef second = renderer.render(64, 32, 5);
    EXPECT_EQ(renderer.flatBackground->image->id(), cached);
    EXPECT_EQ(maxChannelDifference(*first, *second), 0);
    // No mesh is created because the scene has no warps.
    EXPECT_FALSE(renderer.mesh) << "no GPU for a flat background";
    // Scaled 2×: the checker's 4-pixel squares are 8 pixels wide.
    expectNear(pixel(*first, 3, 3), {0, 0, 0, 255}, 2, "first square");
    // The 32×16 checker is drawn at 64×32, so 4-pixel squares become 8 pixels. Pixel (3, 3) lies
    // in the first square and (11, 3) in the second.
    expectNear(pixel(*first, 11, 3), {255, 255, 255, 255}, 2, "second square");
    renderer.render(32, 16, 0);
    // Rendering at another size replaces the cached image.
    EXPECT_NE(renderer.flatBackground->image->id(), cached) << "another size, another image";
    // drawMotion leaves the artwork to its caller.
    auto canvas = test::flippedCanvas(8, 8);
    renderer.drawMotion(*canvas, 8, 8, 0);
    expectNear(pixel(*canvas, 4, 4), kClear, 0, "no artwork");
}

TEST_F(SceneCompositorTest, ADriftWarpMovesTheInteriorByItsOffset) {
    const ImageRef master = test::checkerImage(128, 128, 16);
    SceneRenderer renderer(test::sceneWith(master, R"({"loopSeconds":12,"warps":[{"kind":"DRIFT",
        "region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":30,"cyclesPerLoop":1}]})"));
    const ImageRef frame = renderer.render(128, 128, 3);
    test::keepFrame(*frame, "compositor-drift");
    // The expected shift is taken from the renderer's own warpOffset at the centre, at the same
    // time and density as the render.
    const Point d = renderer.warpOffset({0.5, 0.5}, 3, renderer.density);
    // More than 8 pixels is half a 16-pixel checker square, enough for a wrong offset to land on
    // the opposite colour.
    ASSERT_GT(std::fabs(d.x), 8) << "a shift big enough to see";
    // Inside the unfeathered middle every point moves by d: the frame at p shows the master at
    // p − d. Pixels whose source lies near a checker edge are skipped.
    int compared = 0;
    // The 30–98 window keeps clear of the feathered border of the full-frame region.
    for (int y = 30; y < 98; ++y) {
        for (int x = 30; x < 98; ++x) {
            // The +0.5 samples pixel centres.
            const double sx = x + 0.5 - d.x, sy = y + 0.5 - d.y;
            const double ex = std::fmod(sx, 16), ey = std::fmod(sy, 16);
            // Sources within 2 pixels of a checker edge are skipped so resampling blur cannot fail
            // the match. A negative sx gives a negative remainder from fmod, which is skipped as
            // well.
            if (ex < 2 || ex > 14 || ey < 2 || ey > 14) continue;
            expectNear(pixel(*frame, x, y), pixel(*master, int(sx), int(sy)), 2, "drifted checker");
            ++compared;
        }
    }
    // Guards against the skips leaving too few pixels for the comparison to mean anything.
    EXPECT_GT(compared, 1000);
    ASSERT_TRUE(renderer.mesh);
    EXPECT_EQ(renderer.mesh->sources.size(), 1u);
}

TEST_F(SceneCompositorTest, AGridBeyondFloatRangeDrawsNothingAndRecordsNothing) {
    const ImageRef master = test::solidImage(8, 8, kRed);
    SceneRenderer renderer(test::sceneWith(master, R"({"loopSeconds":12})"));
    auto canvas = test::flippedCanvas(16, 16);
    // u × 1e39 exceeds the largest float, about 3.4e38. The mesh must then draw nothing and leave
    // renderingError unset.
    renderer.drawThroughMesh(master, *canvas, 2, 2, [](double u, double v) { return Point{u * 1e39, v * 16}; }, 16, 16);
    EXPECT_FALSE(renderer.renderingError);
    expectNear(pixel(*canvas, 8, 8), kClear, 0, "nothing drawn");
    // The same call with a finite grid covers the canvas, which shows the first call failed only
    // because of its range.
    renderer.drawThroughMesh(master, *canvas, 2, 2, [](double u, double v) { return Point{u * 16, v * 16}; }, 16, 16);
    expectNear(pixel(*canvas, 8, 8), kRed, 1, "a finite grid draws");
}

TEST_F(SceneCompositorTest, TwoRenderersDrawEqualBytes) {
    const auto scene = test::sceneWith(test::checkerImage(64, 64, 8), R"({"loopSeconds":12,"warps":[{"kind":"WAVE",
        "region":{"left":0.1,"top":0.1,"right":0.9,"bottom":0.9},"amplitudeDp":40,"cyclesPerLoop":2}]})");
    SceneRenderer a(scene), b(scene);
    const ImageRef fa = a.render(96, 64, 1.25), fb = b.render(96, 64, 1.25);
    // Two renderers built from one shared scene must agree to the byte, so rendering holds no
    // hidden per-instance randomness.
    EXPECT_EQ(maxChannelDifference(*fa, *fb), 0);
}

TEST_F(SceneCompositorTest, SwayWithAnOddDriftClosesAtTwiceTheLoop) {
    const auto scene = test::sceneWith(test::checkerImage(64, 64, 8), R"({"loopSeconds":4,"warps":[
        {"kind":"SWAY","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":40,"cyclesPerLoop":1},
        {"kind":"DRIFT","region":{"left":0,"top":0,"right":1,"bottom":1},"amplitudeDp":60,"cyclesPerLoop":1}]})");
    // With a 4-second loop, the scene's period is 8 seconds.
    EXPECT_EQ(scene->period(), 8);
    SceneRenderer renderer(scene);
    const ImageRef start = renderer.render(64, 64, 1);
    const ImageRef oneLoop = renderer.render(64, 64, 5);
    const ImageRef twoLoops = renderer.render(64, 64, 9);
    test::keepFrame(*start, "compositor-sway-drift-t1");
    test::keepFrame(*oneLoop, "compositor-sway-drift-t5");
    EXPECT_LE(maxChannelDifference(*start, *twoLoops), 1);
    EXPECT_GT(maxChannelDifference(*start, *oneLoop), 100);
}

TEST_F(SceneCompositorTest, SpriteSheetCells) {
    // An 8×4 sheet: column x has red 30·x.
    const ImageRef sheet = test::paintedImage(8, 4, [](int x, int) { return RGBA{30 * x, 0, 0, 255}; });
    SceneRenderer renderer(test::sceneWith(test::solidImage(4, 4, kRed), R"({"loopSeconds":12})", nullptr,
                                           {{"sheet.png", sheet}}));
    const SceneNode node = SceneNode::decode(R"({"res":"sheet.png","cells":[
        {"left":0,"top":0,"right":0.5,"bottom":1},
        {"left":0.5,"top":0,"right":0.5,"bottom":1},
        {"left":0.75,"top":0.5,"right":1.5,"bottom":2},
        {"left":-1e308,"top":0,"right":0.5,"bottom":1}]})");
    const ImageRef first = renderer.croppedCell(node, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 4);
    EXPECT_EQ(first->height(), 4);
    // Cell 0 spans columns 0–3 of the 8-wide sheet, so its pixel (3, 0) has red 30 × 3 = 90.
    expectNear(pixel(*first, 3, 0), {90, 0, 0, 255}, 0, "cell pixel");
    // A second request returns the cached crop with the same id.
    EXPECT_EQ(renderer.croppedCell(node, 0)->id(), first->id());

    EXPECT_FALSE(renderer.croppedCell(node, 1)) << "right = left";
    // A zero-width cell is neither returned nor entered into the crop cache under "sheet.png:1".
    EXPECT_FALSE(renderer.crops.contains("sheet.png:1"));

    const ImageRef past = renderer.croppedCell(node, 2);
    ASSERT_TRUE(past) << "the part inside the sheet";
    EXPECT_EQ(past->width(), 2);
    EXPECT_EQ(past->height(), 2);
    // Cell 2 starts at 0.75 × 8 = column 6 and 0.5 × 4 = row 2. It is clipped to the sheet,
    // leaving 2×2 with red 30 × 6 = 180.
    expectNear(pixel(*past, 0, 0), {180, 0, 0, 255}, 0, "cell starts at column 6");

    EXPECT_FALSE(renderer.croppedCell(node, 3)) << "an edge beyond the 64-bit range";
    // Index 4 is past the four cells and −1 is negative. Both return null, as does a resource
    // absent from the scene.
    EXPECT_FALSE(renderer.croppedCell(node, 4));
    EXPECT_FALSE(renderer.croppedCell(node, -1));
    EXPECT_FALSE(renderer.croppedCell(SceneNode::decode(R"({"res":"missing.png","cells":[{}]})"), 0));
}

TEST_F(SceneCompositorTest, DrawArtworkSetsTheDensityAndDrawsTheMaster) {
    SceneRenderer renderer(test::sceneWith(test::solidImage(4, 4, kRed), R"({"loopSeconds":12})"));
    auto canvas = test::flippedCanvas(824, 4);
    renderer.drawArtwork(*canvas, 824, 4, 0);
    // 824 / 412 = 2.
    EXPECT_DOUBLE_EQ(renderer.density, 2);  // version 1 without a desktop node: width / 412
    expectNear(pixel(*canvas, 400, 2), kRed, 0, "artwork");
    EXPECT_DOUBLE_EQ(renderer.loopSeconds(), 12);
}

}  // namespace
}  // namespace zorvik

// The shared drawing primitives: seeded samples, packed colours, regions and masks, the glow
// sprite with its caches and budget, and their pixels in the flipped canvas.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::expectNear;
using test::pixel;
using test::RGBA;

// Checks the scene renderer's shared drawing helpers one at a time, each on a renderer built over
// a tiny in-memory scene. Seeded samples and the glow cache are checked through the renderer's own
// maps and byte counter, and the drawn results through pixels read back from flipped canvases. The
// glow tests give the scene a desktop node when they want cached glow textures; without one the
// glow is drawn straight from its gradient. The degenerate-input tests check that the Cairo
// context keeps a success status, so one bad entry cannot blank the draws after it.
constexpr double kOpaqueRed = 4294901760.0;  // 0xFFFF0000
constexpr double kClearRed = 16711680.0;     // 0x00FF0000

// A 4×4 opaque black master with a twelve-second loop; `desktop` is passed through as the optional
// desktop node, which the glow-texture tests rely on.
std::shared_ptr<LoadedScene> plainScene(const char* desktop = nullptr) {
    return test::sceneWith(test::solidImage(4, 4, {0, 0, 0, 255}), R"({"loopSeconds":12})", desktop);
}

TEST(ScenePrimitives, SeededSamples) {
    SceneRenderer renderer(plainScene());
    const std::vector<double> three = renderer.randomSamples(1, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0], 0.236455500125885);
    EXPECT_DOUBLE_EQ(three[1], 0.3692706227302551);
    EXPECT_DOUBLE_EQ(three[2], 0.5042420029640198);
    EXPECT_TRUE(renderer.randomSamples(1, 0).empty());
    // The cache key is "seed:count", so even an empty request of 0 samples leaves an entry "1:0".
    ASSERT_TRUE(renderer.randomSampleCache.contains("1:0"));
    EXPECT_TRUE(renderer.randomSampleCache.at("1:3") == three);

    // A longer array starts like the shorter one; seeds equal in their low 32 bits agree.
    const std::vector<double> five = renderer.randomSamples(1, 5);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), five.begin()));
    // 1 + 2^32 has the same low 32 bits as 1, so the values match, yet the cache still keys it by
    // the full seed, 4294967297.
    EXPECT_EQ(renderer.randomSamples(1 + (std::int64_t(1) << 32), 3), three);
    EXPECT_TRUE(renderer.randomSampleCache.contains("4294967297:3"));
}

TEST(ScenePrimitives, PackedColours) {
    struct Case {
        const char* name;
        double packed;
        std::optional<double> alpha;
        Color expected;
    };
    // Without a given alpha, bits 24-31 supply it; a given alpha replaces them. 255.9 truncates to
    // 255, so blue is 1, and values past 64 bits, NaN and infinity all read as 0 before their
    // channels are taken.
    const Case cases[] = {
        {"own alpha", 4281532416.0 /* 0xFF330000 */, std::nullopt, {0.2, 0, 0, 1}},
        {"given alpha ignores bits 24-31", 4281532416.0, 0.5, {0.2, 0, 0, 0.5}},
        {"green and blue", 0x0000FF80, 1.0, {0, 1, 128 / 255.0, 1}},
        {"truncated", 255.9, 1.0, {0, 0, 1, 1}},
        {"beyond 64 bits reads as 0", 1e308, 1.0, {0, 0, 0, 1}},
        {"not a number reads as 0", NAN, std::nullopt, {0, 0, 0, 0}},
        {"infinity reads as 0", INFINITY, 0.25, {0, 0, 0, 0.25}},
    };
    for (const Case& c : cases) {
        const Color color = SceneRenderer::sceneColor(c.packed, c.alpha);
        EXPECT_DOUBLE_EQ(color.red, c.expected.red) << c.name;
        EXPECT_DOUBLE_EQ(color.green, c.expected.green) << c.name;
        EXPECT_DOUBLE_EQ(color.blue, c.expected.blue) << c.name;
        EXPECT_DOUBLE_EQ(color.alpha, c.expected.alpha) << c.name;
    }
}

TEST(ScenePrimitives, RegionsAndMasks) {
    const Rect r{0, 0, 200, 100};
    // Each edge is a fraction of the frame: left 0.25 × 200 = 50, top 0.5 × 100 = 50, width (0.75
    // − 0.25) × 200 = 100, height 0.5 × 100 = 50.
    EXPECT_EQ(SceneRenderer::region(SceneNode::decode(R"({"left":0.25,"top":0.5,"right":0.75,"bottom":1})"), r),
              (Rect{50, 50, 100, 50}));
    EXPECT_EQ(SceneRenderer::region(SceneNode::decode(R"({"left":0.25})"), r), (Rect{50, 0, 50, 0}));
    // An empty node gives an empty rect at the frame's origin.
    EXPECT_EQ(SceneRenderer::region(SceneNode(), {10, 20, 5, 5}), (Rect{10, 20, 0, 0}));

    const SceneNode node = SceneNode::decode(R"({"region":{"left":0,"top":0,"right":1,"bottom":1}})");
    // The mask is an ellipse inscribed in the region: 1 inside, 0 on or beyond its edge.
    EXPECT_EQ(SceneRenderer::regionMask(node, 1, 0.5), 0);    // on the ellipse
    EXPECT_EQ(SceneRenderer::regionMask(node, 0.0, 0.0), 0);  // outside
    EXPECT_DOUBLE_EQ(SceneRenderer::regionMask(node, 0.5, 0.5), 1);
    // The feather is the outer 0.09 of the normalised radius: at 0.91 of the radius the mask is
    // still 1, and halfway across the feather, at 0.955, it is 0.5.
    EXPECT_DOUBLE_EQ(SceneRenderer::regionMask(node, 0.5 + 0.5 * (1 - 0.09), 0.5), 1);  // one feather in
    EXPECT_NEAR(SceneRenderer::regionMask(node, 0.5 + 0.5 * (1 - 0.045), 0.5), 0.5, 1e-9);
    // A region without width has no inside, also at its centre (0 / 0).
    const SceneNode flat = SceneNode::decode(R"({"region":{"left":0.5,"top":0,"right":0.5,"bottom":1}})");
    EXPECT_EQ(SceneRenderer::regionMask(flat, 0.5, 0.5), 0);
    EXPECT_EQ(SceneRenderer::regionMask(SceneNode(), 0, 0), 0);

    EXPECT_DOUBLE_EQ(SceneRenderer::fract(-0.25), 0.75);
    EXPECT_DOUBLE_EQ(SceneRenderer::smoothstep(0.5), 0.5);
    EXPECT_DOUBLE_EQ(SceneRenderer::smoothstep(2), 1);
}

TEST(ScenePrimitives, EllipseLineAndUprightImagePixels) {
    SceneRenderer renderer(plainScene());
    auto canvas = test::flippedCanvas(40, 40);
    // Centre (20, 30) with radii 10 and 5 spans x 10 to 30 and y 25 to 35, so pixel 28 is inside
    // while pixel 31 and row 36 are outside.
    SceneRenderer::ellipse(*canvas, 20, 30, 10, 5, 0x0000FF, 1.0);
    // A 6-wide line from x 5 has a round cap of radius 3 that reaches x 2, so pixel 3 is red and
    // pixel 1 clear. Pixel (2, 7) lies at the cap's corner, which only a square cap would fill.
    SceneRenderer::line(*canvas, 5, 10, 35, 10, 6, kOpaqueRed);
    const RGBA blue{0, 0, 255, 255}, red{255, 0, 0, 255}, clear{};
    expectNear(pixel(*canvas, 20, 30), blue, 2, "ellipse centre");
    expectNear(pixel(*canvas, 28, 30), blue, 2, "ellipse inside near its right end");
    expectNear(pixel(*canvas, 31, 30), clear, 2, "right of the ellipse");
    expectNear(pixel(*canvas, 20, 36), clear, 2, "below the ellipse");
    expectNear(pixel(*canvas, 20, 10), red, 2, "line");
    expectNear(pixel(*canvas, 3, 10), red, 2, "round cap");
    expectNear(pixel(*canvas, 1, 10), clear, 2, "beyond the cap");
    EXPECT_LT(pixel(*canvas, 2, 7).a, 64) << "a square cap would fill this corner";

    // A 4×4 image, red top row, blue below, drawn into (10, 10, 20, 20): the red lies on top.
    const ImageRef image = test::paintedImage(4, 4, [](int, int y) { return y == 0 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 255, 255}; });
    auto upright = test::flippedCanvas(40, 40);
    // In the flipped canvas the image's first row must land at the top of the rect, not the
    // bottom.
    renderer.drawImage(*upright, *image, {10, 10, 20, 20});
    expectNear(pixel(*upright, 20, 11), red, 2, "top row at the top");
    expectNear(pixel(*upright, 20, 27), blue, 2, "the rest below");
    expectNear(pixel(*upright, 20, 5), clear, 2, "above the rect");
    test::keepFrame(*upright->makeImage(), "primitives-upright");
}

TEST(ScenePrimitives, GlowCentreAndRim) {
    SceneRenderer renderer(plainScene());  // no desktop node: drawn straight from the gradient
    auto canvas = test::flippedCanvas(40, 40);
    // No desktop node, so no texture is cached; the one gradient made for this colour pair is kept
    // in `gradients`.
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 10, 10, 1, 0);
    EXPECT_TRUE(renderer.glowTextures.empty());
    EXPECT_EQ(renderer.gradients.size(), 1u);
    // Alpha falls linearly with the distance d of the pixel centre: 1 − d / 10.
    auto expected = [](double d) {
        // Pixels are premultiplied, so red equals alpha. Pixel (20, 20) has its centre at (20.5,
        // 20.5), which is why the distances below carry the 0.5.
        const int a = static_cast<int>(std::lround(255 * std::max(0.0, 1 - d / 10)));
        return RGBA{a, 0, 0, a};
    };
    expectNear(pixel(*canvas, 20, 20), expected(std::hypot(0.5, 0.5)), 2, "centre");
    expectNear(pixel(*canvas, 25, 20), expected(std::hypot(5.5, 0.5)), 2, "half way");
    expectNear(pixel(*canvas, 28, 20), expected(std::hypot(8.5, 0.5)), 2, "rim");
    expectNear(pixel(*canvas, 31, 20), RGBA{}, 0, "outside");
    // A zero radius draws nothing and makes no second gradient.
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 0, 10, 1, 0);  // rx 0: nothing
    EXPECT_EQ(renderer.gradients.size(), 1u);
}

TEST(ScenePrimitives, GlowTexturesAreKeyedBySizeAndMatchTheGradient) {
    SceneRenderer textured(plainScene(R"({"focusV":0.5})"));
    auto canvas = test::flippedCanvas(40, 40, 2);
    textured.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 10, 10, 1, 0);
    ASSERT_EQ(textured.glowTextures.size(), 1u);
    const std::string key = textured.glowTextures.begin()->first;
    // The key joins the colours, the stops and the texture's pixel size: a radius of 10 points is
    // 20 points across, and at scale 2 that is 40 × 40 pixels, or 6,400 bytes.
    EXPECT_EQ(key, "4294901760.0,16711680.00.0,1.0:40:40");
    EXPECT_EQ(textured.glowTextureBytes, 40 * 40 * 4);

    SceneRenderer direct(plainScene(R"({"focusV":0.5})"));
    direct.cacheGlowTextures = false;
    // The same glow drawn with the cache turned off gives the reference pixels the cached texture
    // must match within 3.
    auto reference = test::flippedCanvas(40, 40, 2);
    direct.drawGlow(*reference, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 10, 10, 1, 0);
    EXPECT_TRUE(direct.glowTextures.empty());
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            expectNear(pixel(*canvas, x, y), pixel(*reference, x, y), 3, "textured vs gradient");

    // A texture beyond 8,000,000 bytes is never made: 2000 × 2000 × 4 is drawn directly.
    auto large = test::flippedCanvas(40, 40);
    // Radius 1000 needs 2000 × 2000 × 4 = 16,000,000 bytes, over the 8,000,000 limit for one
    // texture, so the cache stays at one entry.
    textured.drawGlow(*large, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 1000, 1000, 1, 0);
    EXPECT_EQ(textured.glowTextures.size(), 1u);
    expectNear(pixel(*large, 20, 20), {255, 0, 0, 255}, 2, "large glow drawn from the gradient");
    // The phone reference turns the cache off.
    textured.phoneReference = true;
    // With `phoneReference` set, even an 11-point glow, small enough to cache, adds no texture.
    textured.drawGlow(*large, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 11, 11, 1, 0);
    EXPECT_EQ(textured.glowTextures.size(), 1u);
}

TEST(ScenePrimitives, GlowBudgetStopsNewTexturesNotCachedOnes) {
    SceneRenderer renderer(plainScene(R"({"focusV":0.5})"));
    auto canvas = test::flippedCanvas(40, 40);
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 10, 10, 1, 0);
    ASSERT_EQ(renderer.glowTextures.size(), 1u);
    // Per the test name, the budget is 32,000,000 bytes in all; a 20 × 20 texture takes 1,600, so
    // this leaves 1,599.
    renderer.glowTextureBytes = 32'000'000 - 20 * 20 * 4 + 1;  // less than one texture left
    renderer.drawGlow(*canvas, {4278255360.0 /* opaque green */, 65280.0}, {0, 1}, 20, 20, 10, 10, 1, 0);
    // The green glow would be a new texture and is refused, but it is still drawn.
    EXPECT_EQ(renderer.glowTextures.size(), 1u);
    auto again = test::flippedCanvas(40, 40);
    // The red glow is already cached, so the budget does not stop it and the byte count stays the
    // same.
    renderer.drawGlow(*again, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 10, 10, 1, 0);
    EXPECT_GT(pixel(*again, 20, 20).r, 200) << "the cached texture is still drawn";
    EXPECT_EQ(renderer.glowTextureBytes, 32'000'000 - 20 * 20 * 4 + 1);
}

TEST(ScenePrimitives, DegenerateScaleBlanksOnlyItsOwnEntry) {
    // Manifest numbers reach transforms unchecked: a zero width, a radius of 1e-300 or a NaN
    // angle must not blank every later pass.
    SceneRenderer renderer(plainScene());
    auto canvas = test::flippedCanvas(40, 40);
    // Each of these calls hands Cairo a degenerate scale or a NaN angle. After each one the
    // context must still report success.
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 1e-300, 1e-300, 1, 0);
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 5, 5, 1, NAN);
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
    SceneRenderer::ellipse(*canvas, 20, 20, 1e-300, 1e-300, kOpaqueRed);
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
    renderer.drawImage(*canvas, *test::solidImage(2, 2, {0, 255, 0, 255}), {0, 0, 1e-320, 40});
    canvas->saveGState();
    // A zero x scale is set directly on the canvas; restoring the state must leave the next fill
    // unaffected.
    canvas->scale(0, 1);
    canvas->setFillColor({0, 0, 1, 1});
    canvas->fillRect({0, 0, 40, 40});
    canvas->restoreGState();
    canvas->setFillColor({1, 0, 0, 1});
    canvas->fillRect({0, 0, 40, 40});
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
    // Tolerance 0: the red fill must cover the pixel fully, with nothing of the refused draws left
    // beneath it.
    expectNear(pixel(*canvas, 5, 5), {255, 0, 0, 255}, 0, "a fill after the refused entries shows");
}

TEST(ScenePrimitives, HugeGlowsAreJudgedBeforeAnyIntegerConversion) {
    SceneRenderer renderer(plainScene(R"({"focusV":0.5})"));
    auto canvas = test::flippedCanvas(40, 40);
    // A radius of 1e300 or infinity is rejected before its size is turned into an integer, so no
    // texture is made and no bytes are counted.
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, 1e300, 1e300, 1, 0);
    renderer.drawGlow(*canvas, {kOpaqueRed, kClearRed}, {0, 1}, 20, 20, INFINITY, 5, 1, 0);
    EXPECT_TRUE(renderer.glowTextures.empty());
    EXPECT_EQ(renderer.glowTextureBytes, 0);
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
}

TEST(ScenePrimitives, ImagesOfAnotherColourSpaceAreConvertedOncePerImage) {
    SceneRenderer renderer(plainScene());
    Image::Description d;
    d.width = 2;
    d.height = 2;
    d.bytesPerRow = 8;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::premultipliedLast;
    d.colorSpace = ColorSpace::displayP3();
    std::vector<std::uint8_t> bytes;
    // Four opaque pixels in Display P3, written as raw bytes.
    for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), {200, 60, 40, 255});
    const ImageRef p3 = Image::make(d, bytes);
    auto canvas = test::flippedCanvas(8, 8);
    renderer.drawImage(*canvas, *p3, {0, 0, 8, 8});
    renderer.drawImage(*canvas, *p3, {0, 0, 8, 8});
    // Converted copies are kept by image id, so the second draw reuses the first conversion.
    ASSERT_EQ(renderer.convertedImages.size(), 1u);
    const ImageRef converted = renderer.convertedImages.at(p3->id());
    EXPECT_EQ(converted->colorSpace(), ColorSpace::sRGB());
    expectNear(pixel(*canvas, 4, 4), pixel(*converted, 0, 0), 1, "drawn as converted");
    // The same red is drawn with a larger sRGB number than its P3 number of 200, which shows the
    // conversion took place.
    EXPECT_GT(pixel(*canvas, 4, 4).r, 200) << "P3 red is redder in sRGB numbers";
}

}  // namespace
}  // namespace zorvik

// The emitter's procedural textures: sizes, cache keys, shapes and the defocus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "modules_test_support.h"

namespace zorvik::test {
namespace {

// The colour goes in as a double, and the cache keys below spell it with one decimal place, so
// they must match that formatting.
constexpr double kOpaqueWhite = 4294967295.0;

// Each texture name with the pixel size expected for it; the eight entries drive the loop in the
// first test.
struct Shape {
    const char* name;
    int width, height;
};
constexpr Shape kShapes[] = {
    {"SOFT_DOT", 64, 64}, {"SNOWFLAKE", 96, 96}, {"RAINDROP", 14, 88}, {"PETAL", 80, 80},
    {"SPARKLE", 72, 72},  {"LANTERN", 72, 108},  {"STAR_GLOW", 64, 64}, {"METEOR", 36, 200},
};

// The scene is an 8 × 8 black image with an empty scene node; only the renderer's texture calls
// are exercised.
SceneRenderer makeRenderer() { return SceneRenderer(sceneWith(solidImage(8, 8, {0, 0, 0, 255}), "{}")); }

// How much neighbouring pixels differ, summed over the alpha channel: a blurred image has less.
long edgeEnergy(const Image& image) {
    // Sums the absolute alpha steps between horizontal neighbours, then between vertical ones;
    // e.g. a 2 × 1 image with alphas 0 and 255 gives 255.
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x) sum += std::abs(pixel(image, x, y).a - pixel(image, x - 1, y).a);
    for (int y = 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += std::abs(pixel(image, x, y).a - pixel(image, x, y - 1).a);
    return sum;
}

// Returns 0 for a fully clear image.
int maxAlpha(const Image& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, pixel(image, x, y).a);
    return best;
}

TEST(SignatureTextures, EveryShapeHasItsSizeKeyAndCacheAndADefocusedTwin) {
    SceneRenderer renderer = makeRenderer();
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const ImageRef sharp = renderer.texture(shape.name, false, kOpaqueWhite);
        ASSERT_TRUE(sharp);
        EXPECT_EQ(sharp->width(), shape.width);
        EXPECT_EQ(sharp->height(), shape.height);
        // Checks that a shape was painted, not just that an image of the right size was returned.
        EXPECT_GT(maxAlpha(*sharp), 200) << "the shape is drawn";
        // The key is "texture:", the name, the colour value and the defocus flag, joined by
        // colons.
        const std::string key = std::string("texture:") + shape.name + ":4294967295.0:false";
        ASSERT_TRUE(renderer.crops.count(key));
        EXPECT_EQ(renderer.crops.at(key), sharp);
        // Pointer equality shows the second call returns the cached image instead of drawing a new
        // one.
        EXPECT_EQ(renderer.texture(shape.name, false, kOpaqueWhite), sharp) << "the cached image again";

        const ImageRef soft = renderer.texture(shape.name, true, kOpaqueWhite);
        ASSERT_TRUE(soft);
        EXPECT_NE(soft, sharp);
        EXPECT_EQ(soft->width(), shape.width);
        EXPECT_EQ(soft->height(), shape.height);
        EXPECT_EQ(renderer.crops.at(std::string("texture:") + shape.name + ":4294967295.0:true"), soft);
        // A smaller alpha step sum means the defocused twin is blurred.
        EXPECT_LT(edgeEnergy(*soft), edgeEnergy(*sharp)) << "defocused is softer";
        keepFrame(*sharp, std::string("texture-") + shape.name);
        keepFrame(*soft, std::string("texture-") + shape.name + "-defocused");
    }
    // Eight shapes, each with a sharp and a defocused entry, make 16 cache entries and no more.
    EXPECT_EQ(renderer.crops.size(), 16u);
}

TEST(SignatureTextures, AnUnknownNameHasNoTextureAndCachesNothing) {
    SceneRenderer renderer = makeRenderer();
    // Names match case-sensitively, and the empty name is rejected too.
    for (const char* name : {"BUBBLE", "soft_dot", ""}) {
        EXPECT_FALSE(renderer.texture(name, false, kOpaqueWhite));
        EXPECT_FALSE(renderer.texture(name, true, kOpaqueWhite));
    }
    EXPECT_TRUE(renderer.crops.empty());
}

TEST(SignatureTextures, MeteorTrailIsClearAboveItsTipAndItsGlowSitsAtTheHead) {
    SceneRenderer renderer = makeRenderer();
    const ImageRef meteor = renderer.texture("METEOR", false, kOpaqueWhite);
    ASSERT_TRUE(meteor);
    // The top eight rows across the full 36-pixel width must be fully clear.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 36; ++x) ASSERT_EQ(pixel(*meteor, x, y).a, 0) << x << "," << y;
    // Brighter towards the head.
    EXPECT_LT(pixel(*meteor, 18, 40).a, pixel(*meteor, 18, 150).a);
    // The glow: radius 2.2 × 4.5 about (18, 187.5); its rows fade symmetrically about the centre.
    const int above = pixel(*meteor, 14, 182).a, below = pixel(*meteor, 14, 192).a;  // centres ± 5
    EXPECT_GT(above, 0);
    EXPECT_NEAR(above, below, 3);
    EXPECT_EQ(pixel(*meteor, 8, 187 - 12).a, 0) << "outside the glow, beside the narrow trail";
    EXPECT_GT(pixel(*meteor, 14, 187).a, above);
}

TEST(SignatureTextures, TheColoursAlphaByteDoesNotEnterTheShape) {
    SceneRenderer renderer = makeRenderer();
    // The two colours differ only in their top byte, yet both draw the same opaque red at the
    // centre.
    const ImageRef clearRed = renderer.texture("SPARKLE", false, double(0x00FF0000));
    const ImageRef halfRed = renderer.texture("SPARKLE", false, double(0x80FF0000));
    ASSERT_TRUE(clearRed && halfRed);
    EXPECT_EQ(pixel(*clearRed, 36, 36), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*halfRed, 36, 36), (RGBA{255, 0, 0, 255}));
    // Only the clear colour's key is checked here.
    EXPECT_EQ(renderer.crops.count("texture:SPARKLE:16711680.0:false"), 1u);
}

TEST(SignatureTextures, DefocusPassesThroughAHalfAndAThird) {
    using Passes = std::array<std::pair<int, int>, 3>;
    // Expected passes are half size, third size, then full size, each rounded down with a floor.
    // For example, 8 × 5 halves to 4 × 2, raised to 4 × 4. Its thirds, 2 × 1, are raised to 3 × 3.
    EXPECT_EQ(SceneRenderer::defocusPasses(64, 64), (Passes{{{32, 32}, {21, 21}, {64, 64}}}));
    EXPECT_EQ(SceneRenderer::defocusPasses(14, 88), (Passes{{{7, 44}, {4, 29}, {14, 88}}}));
    EXPECT_EQ(SceneRenderer::defocusPasses(8, 5), (Passes{{{4, 4}, {3, 3}, {8, 5}}}));
}

}  // namespace
}  // namespace zorvik::test

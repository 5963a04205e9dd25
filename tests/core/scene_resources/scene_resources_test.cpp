#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/package/motion_error.h"
#include "platform/gpu/surface.h"

namespace zorvik {
namespace {

using Pixel = std::array<int, 4>;  // premultiplied R, G, B, A

// An opaque sRGB BGRA image whose pixel (x, y) is given by `paint` (top-left origin).
template <class Paint>
ImageRef makeImage(int width, int height, Paint paint) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bytes(d.bytesPerRow * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = paint(x, y);
            std::uint8_t* q = bytes.data() + y * d.bytesPerRow + x * 4;
            q[0] = static_cast<std::uint8_t>(p[2]);
            q[1] = static_cast<std::uint8_t>(p[1]);
            q[2] = static_cast<std::uint8_t>(p[0]);
            q[3] = static_cast<std::uint8_t>(p[3]);
        }
    return Image::make(d, std::move(bytes));
}

ImageRef solid(int width, int height, Pixel p = {200, 100, 50, 255}) {
    return makeImage(width, height, [p](int, int) { return p; });
}

// Left half red, right half blue.
ImageRef halves(int width, int height) {
    return makeImage(width, height,
                     [width](int x, int) { return x < width / 2 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255}; });
}

Pixel pixelAt(const Image& image, int x, int y) {
    const std::uint8_t* q = image.row(y) + x * 4;
    if (image.pixelFormat() == PixelFormat::rgba8) return {q[0], q[1], q[2], q[3]};
    EXPECT_EQ(image.pixelFormat(), PixelFormat::bgra8);
    return {q[2], q[1], q[0], q[3]};
}

void expectPixel(const Image& image, int x, int y, Pixel expected, int tolerance = 1) {
    const Pixel actual = pixelAt(image, x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c << " at " << x << "," << y;
}

class SceneResourcesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { setenv("EGL_PLATFORM", "surfaceless", 0); }
    void SetUp() override { V2Diagnostics::resetAll(); }
    void TearDown() override { V2Diagnostics::resetAll(); }
    V2SceneResources resources;
};

TEST_F(SceneResourcesTest, ImageMakesOnceWhileSharing) {
    int made = 0;
    const auto make = [&] {
        ++made;
        return solid(2, 2);
    };
    const ImageRef first = V2SceneResources::image(&resources, "k", make);
    EXPECT_EQ(V2SceneResources::image(&resources, "k", make), first);
    EXPECT_EQ(made, 1);
    V2SceneResources::image(nullptr, "k", make);
    EXPECT_EQ(made, 2);

    // A failed make propagates and stores nothing, so a later call tries again.
    EXPECT_THROW(V2SceneResources::image(&resources, "bad", []() -> ImageRef { throw MotionError::exportFailed(); }),
                 MotionError);
    EXPECT_FALSE(resources.images.contains("bad"));

    V2Diagnostics::setShareImages(false);
    V2SceneResources unshared;
    V2SceneResources::image(&unshared, "k", make);
    V2SceneResources::image(&unshared, "k", make);
    EXPECT_EQ(made, 4);
    EXPECT_TRUE(unshared.images.empty());
}

TEST_F(SceneResourcesTest, ImageCachesAreSharedOnlyWhileSharing) {
    const auto cache = resources.imageCache("rain:x");
    cache->images[7] = solid(1, 1);
    EXPECT_EQ(resources.imageCache("rain:x"), cache);
    V2Diagnostics::setShareImages(false);
    const auto fresh = resources.imageCache("rain:y");
    EXPECT_NE(resources.imageCache("rain:y"), fresh);
    EXPECT_FALSE(resources.imageCaches.contains("rain:y"));
}

TEST_F(SceneResourcesTest, DecodedPatchIsOnePremultipliedBGRACopyPerSourceImage) {
    Image::Description d;
    d.width = 2;
    d.height = 1;
    d.bytesPerRow = 8;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::last;  // straight alpha, to be premultiplied by the draw
    const ImageRef source = Image::make(d, std::vector<std::uint8_t>{255, 0, 0, 128, 0, 255, 0, 255});

    V2Diagnostics::setShareImages(false);  // patches cache whatever this switch says
    const ImageRef patch = V2DecodedPatch::decoded(source, &resources);
    EXPECT_EQ(patch->pixelFormat(), PixelFormat::bgra8);
    EXPECT_EQ(patch->alphaInfo(), AlphaInfo::premultipliedFirst);
    EXPECT_EQ(patch->colorSpace(), ColorSpace::sRGB());
    expectPixel(*patch, 0, 0, {128, 0, 0, 128});
    expectPixel(*patch, 1, 0, {0, 255, 0, 255});
    // A second tree of the same application gets the identical patch.
    EXPECT_EQ(V2DecodedPatch::decoded(source, &resources), patch);
    EXPECT_NE(V2DecodedPatch::decoded(source, nullptr), patch);
    EXPECT_EQ(resources.decodedPatches.size(), 1u);
}

TEST_F(SceneResourcesTest, StillSurfaceIsSharedAndHoldsThePixels) {
    const ImageRef still = halves(8, 4);
    V2Diagnostics::setShareImages(false);
    const SurfaceRef surface = V2StaticSurface::surface(still, &resources);
    ASSERT_TRUE(surface);
    EXPECT_EQ(V2StaticSurface::surface(still, &resources), surface);
    EXPECT_NE(V2StaticSurface::surface(halves(8, 4), &resources), surface);  // equal pixels, another image
    EXPECT_EQ(surface->width(), 8);
    EXPECT_EQ(surface->height(), 4);
    EXPECT_EQ(surface->colorSpace(), ColorSpace::sRGB());
    EXPECT_EQ(surface->bytesPerRow() % gpu::Surface::rowAlignment, 0u);
    const ImageRef shown = surface->makeImage();
    expectPixel(*shown, 0, 0, {255, 0, 0, 255});
    expectPixel(*shown, 7, 3, {0, 0, 255, 255});
}

TEST_F(SceneResourcesTest, DisplayImagesAreNeverScaledUp) {
    const ImageRef source = halves(100, 50);
    struct Case {
        double width, height, scale, oversampling;
        bool sameObject;
    };
    const Case cases[] = {
        {100, 50, 1, 1, true},    // equal
        {50, 50, 1, 1, true},     // smaller in one direction only
        {200, 100, 1, 1, true},   // larger
        {0, 10, 1, 1, true},      // nothing to show
        {20, 10, 2, 1, false},    // 40 × 20
        {20, 10, 1, 1.5, false},  // 30 × 15
    };
    for (const Case& c : cases) {
        const ImageRef shown = V2DisplayImage::displayImage(source, &resources, "art", c.width, c.height, c.scale,
                                                            c.oversampling);
        EXPECT_EQ(shown == source, c.sameObject) << c.width << "x" << c.height << "@" << c.scale;
    }
    const ImageRef small = V2DisplayImage::displayImage(source, &resources, "art", 20.2, 10, 2, 1);
    EXPECT_EQ(small->width(), 41);  // ceil(40.4)
    EXPECT_EQ(small->height(), 20);
    expectPixel(*small, 2, 10, {255, 0, 0, 255});
    expectPixel(*small, 38, 10, {0, 0, 255, 255});
    EXPECT_EQ(V2DisplayImage::displayImage(source, &resources, "art", 20.2, 10, 2, 1), small);
    EXPECT_NE(V2DisplayImage::displayImage(source, &resources, "other", 20.2, 10, 2, 1), small);

    V2Diagnostics::setDisplayImages(false);
    EXPECT_EQ(V2DisplayImage::displayImage(source, &resources, "art", 20, 10, 1, 1), source);
}

TEST_F(SceneResourcesTest, FrameContentsCropToThePixelBoxOrKeepTheNativeSize) {
    const ImageRef art = halves(100, 40);
    // 20.25 ... 60.75 points at scale 1: pixel box 20 ... 61, 41 wide, 10 high.
    const Rect rect{20.25, 5.5, 40.5, 9};
    const auto frame = V2FrameContents::frameContents(art, &resources, rect, 1);
    EXPECT_EQ(frame.width, 41);
    EXPECT_EQ(frame.height, 10);
    EXPECT_EQ(frame.frame, (Rect{20, 5, 41, 10}));
    ASSERT_TRUE(frame.contents.surface());
    const ImageRef pixels = (*frame.contents.surface())->makeImage();
    expectPixel(*pixels, 2, 5, {255, 0, 0, 255});
    expectPixel(*pixels, 38, 5, {0, 0, 255, 255});
    // The same rect again: the cached surface.
    EXPECT_EQ(V2FrameContents::frameContents(art, &resources, rect, 1).contents, frame.contents);

    // Upright, and shifted down by half a pixel inside its box: the rect starts at y 5.5.
    const ImageRef topRed = makeImage(
        100, 40, [](int, int y) { return y < 20 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255}; });
    const auto upright = V2FrameContents::frameContents(topRed, nullptr, rect, 1);
    const ImageRef rows = (*upright.contents.surface())->makeImage();
    expectPixel(*rows, 20, 0, {128, 0, 0, 128}, 30);  // the rect's top edge at 0.5: half covered
    expectPixel(*rows, 20, 2, {255, 0, 0, 255});
    expectPixel(*rows, 20, 8, {0, 0, 255, 255});

    // Smaller than the image in one direction only: the native size, and the caller's rect.
    const Rect tall{10, 0, 30, 80};
    const auto native = V2FrameContents::frameContents(art, &resources, tall, 1);
    EXPECT_EQ(native.width, 100);
    EXPECT_EQ(native.height, 40);
    EXPECT_EQ(native.frame, tall);
    const Rect otherTall{0, 0, 20, 60};
    const auto again = V2FrameContents::frameContents(art, &resources, otherTall, 1);
    EXPECT_EQ(again.contents, native.contents);  // one "native" entry per image
    EXPECT_EQ(again.frame, otherTall);

    // Switching the surfaces off keys a second kind of frame beside the first.
    const std::size_t before = resources.frames.size();
    V2Diagnostics::setFrameSurfaces(false);
    const auto asImage = V2FrameContents::frameContents(art, &resources, rect, 1);
    ASSERT_TRUE(asImage.contents.image());
    EXPECT_EQ(resources.frames.size(), before + 1);
    expectPixel(**asImage.contents.image(), 38, 5, {0, 0, 255, 255});
}

TEST_F(SceneResourcesTest, GlowHasASolidCoreAndFadesOut) {
    const SceneNode node = SceneNode::decode(R"({"color":16744448})");  // 0xFF8000
    const ImageRef glow = V2StaticSurface::glowImage(&resources, "glow:1", 32, node, 2, 7, 1);
    EXPECT_EQ(glow->width(), 32);
    expectPixel(*glow, 16, 16, {255, 128, 0, 255});
    EXPECT_EQ(pixelAt(*glow, 0, 0)[3], 0);
    const int ring = pixelAt(*glow, 16 + 6, 16)[3];  // 3 points out: between 160 and 40 of alpha
    EXPECT_GT(ring, 30);
    EXPECT_LT(ring, 160);
    EXPECT_EQ(V2StaticSurface::glowImage(&resources, "glow:1", 32, node, 2, 7, 1), glow);
}

TEST_F(SceneResourcesTest, CroppedImagesAndTheirFailures) {
    const ImageRef sheet = halves(40, 10);
    const ImageRef cell = V2StaticSurface::croppedImage(&resources, "cell:1", sheet, {15, 0, 10, 10});
    EXPECT_EQ(cell->width(), 10);
    EXPECT_EQ(cell->pixelFormat(), PixelFormat::rgba8);
    expectPixel(*cell, 1, 5, {255, 0, 0, 255});
    expectPixel(*cell, 8, 5, {0, 0, 255, 255});
    EXPECT_EQ(V2StaticSurface::croppedImage(&resources, "cell:1", sheet, {15, 0, 10, 10}), cell);

    try {
        V2StaticSurface::croppedImage(&resources, "cell:2", sheet, {100, 0, 10, 10});
        ADD_FAILURE() << "a crop outside the image was made";
    } catch (const MotionError& error) {
        EXPECT_EQ(error.errorCase(), MotionError::Case::exportFailed);
    }
    EXPECT_FALSE(V2StaticSurface::croppedImageIfPossible(&resources, "cell:3", sheet, {100, 0, 10, 10}));
    EXPECT_FALSE(V2StaticSurface::croppedImageIfPossible(&resources, "cell:4", sheet, {0, 0, 0.5, 10}));
    EXPECT_FALSE(resources.images.contains("cell:3"));
    EXPECT_TRUE(V2StaticSurface::croppedImageIfPossible(&resources, "cell:5", sheet, {0, 0, 10, 10}));
}

TEST_F(SceneResourcesTest, SteamPuffsByBoldness) {
    const ImageRef normal = V2StaticSurface::steamImage(&resources, "steam:false", false);
    const ImageRef bold = V2StaticSurface::steamImage(&resources, "steam:true", true);
    ASSERT_TRUE(normal && bold);
    EXPECT_EQ(normal->width(), 256);
    EXPECT_EQ(normal->height(), 256);
    const auto alpha = [](const Image& image, int x) { return pixelAt(image, x, 128)[3]; };
    EXPECT_NEAR(alpha(*normal, 128), 180, 2);
    EXPECT_NEAR(alpha(*bold, 128), 200, 2);
    EXPECT_NEAR(alpha(*normal, 128 + 51), 70, 3);  // 0.4 of the radius
    EXPECT_NEAR(alpha(*bold, 128 + 70), 112, 3);   // 0.55 of the radius
    EXPECT_EQ(pixelAt(*normal, 0, 0)[3], 0);
    // Warm white, premultiplied: the colour channels scale with alpha.
    const Pixel centre = pixelAt(*normal, 128, 128);
    EXPECT_NEAR(centre[0], 243 * centre[3] / 255.0, 2);
    EXPECT_NEAR(centre[2], 228 * centre[3] / 255.0, 2);
    EXPECT_EQ(V2StaticSurface::steamImage(&resources, "steam:false", false), normal);
}

TEST_F(SceneResourcesTest, TwinkleSizesAndColours) {
    const std::vector<std::uint32_t> colors{0xFFFFFFFF, 0x80FFFF00, 0x00000000};
    const ImageRef twinkle = V2StaticSurface::twinkleImage(&resources, "tw:1", colors, 2, 2);
    ASSERT_TRUE(twinkle);
    EXPECT_EQ(twinkle->width(), 35);  // ceil(2 × (2 × 7.6 + 2))
    expectPixel(*twinkle, 17, 17, {255, 255, 255, 255}, 20);
    EXPECT_EQ(pixelAt(*twinkle, 0, 0)[3], 0);
    EXPECT_EQ(V2StaticSurface::twinkleImage(&resources, "tw:2", colors, 0, 0.5)->width(), 2);
    EXPECT_FALSE(V2StaticSurface::twinkleImage(&resources, "tw:3", {}, 2, 2));
}

}  // namespace
}  // namespace zorvik

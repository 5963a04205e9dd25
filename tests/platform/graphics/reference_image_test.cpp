// A drawing that uses every helper at once, compared with its reference image, and the PNG
// round trip that reference images rely on. Set ZORVIK_UPDATE_FIXTURES=1 to rewrite the
// reference after a deliberate change (and look at it before committing it).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/gaussian_blur.h"
#include "platform/graphics/image_decoder.h"
#include "platform/graphics/png_encode.h"

namespace zorvik {
namespace {

const std::filesystem::path kReference = std::filesystem::path(ZORVIK_FIXTURES_DIR) / "graphics" / "bitmap_scene.png";

// A dusk sky, a sun with a glow drawn as a transparency layer, a blurred hill, water that adds
// light and a multiplied shadow, in a flipped (top-left) space like the compositor's.
ImageRef drawScene() {
    const int w = 160, h = 120;
    BitmapContext context(w, h, BitmapLayout::rgbaPremultipliedLast);
    context.translate(0, h);
    context.scale(1, -1);
    context.setInterpolationQuality(InterpolationQuality::high);
    context.drawLinearGradient({{0, {0.10, 0.12, 0.35, 1}}, {1, {0.95, 0.55, 0.35, 1}}}, {0, 0}, {0, 80},
                               {true, true});
    context.saveGState();
    context.setAlpha(0.8);
    context.beginTransparencyLayer();
    context.drawRadialGradient({{0, {1, 0.9, 0.6, 1}}, {1, {1, 0.6, 0.3, 0}}}, {110, 50}, 0, {110, 50}, 30);
    context.setFillColor({1, 0.95, 0.8, 1});
    context.fillEllipse({100, 40, 20, 20});
    context.endTransparencyLayer();
    context.restoreGState();

    BitmapContext hill(80, 40);
    hill.setFillColor({0.15, 0.25, 0.15, 1});
    hill.beginPath();
    hill.moveTo(0, 0);
    hill.addQuadCurveTo(40, 70, 80, 0);
    hill.closePath();
    hill.fillPath();
    auto blurredHill = gaussianBlur(*hill.makeImage(), 2.0);
    context.saveGState();
    context.translate(10, 90);  // upright: flip around the rectangle (10, 50, 80, 40)
    context.scale(1, -1);
    context.drawImage(*blurredHill, {0, 0, 80, 40});
    context.restoreGState();

    context.setFillColor({0.05, 0.15, 0.3, 1});
    context.fillRect({0, 90, w, 30});
    context.saveGState();
    context.setBlendMode(BlendMode::plusLighter);
    context.setStrokeColor({0.4, 0.3, 0.2, 1});
    context.setLineWidth(3);
    context.setLineCap(LineCap::round);
    for (int i = 0; i < 3; ++i) {
        context.beginPath();
        context.moveTo(95 + i * 4, 96 + i * 8);
        context.addLineTo(125 - i * 4, 96 + i * 8);
        context.strokePath();
    }
    context.setBlendMode(BlendMode::multiply);
    context.setFillColor({0.5, 0.5, 0.7, 1});
    context.fillEllipse({20, 95, 60, 12});
    context.restoreGState();
    return context.makeImage();
}

TEST(GraphicsReference, SceneMatchesItsReferenceImage) {
    auto scene = drawScene();
    if (std::getenv("ZORVIK_UPDATE_FIXTURES")) {
        std::filesystem::create_directories(kReference.parent_path());
        writePNG(kReference, *scene);
    }
    ASSERT_TRUE(std::filesystem::exists(kReference)) << kReference;
    const Bytes file = readFileCapped(kReference, 1 << 22);
    auto reference = ImageSource::open(file).createImage();
    ASSERT_EQ(reference->width(), scene->width());
    ASSERT_EQ(reference->height(), scene->height());
    // The reference decodes as BGRA; the scene is RGBA. Both are opaque.
    int worst = 0;
    for (int y = 0; y < scene->height(); ++y)
        for (int x = 0; x < scene->width(); ++x) {
            const std::uint8_t* s = scene->row(y) + 4 * x;
            const std::uint8_t* r = reference->row(y) + 4 * x;
            worst = std::max({worst, std::abs(s[0] - r[2]), std::abs(s[1] - r[1]), std::abs(s[2] - r[0])});
        }
    EXPECT_LE(worst, 2) << "largest channel difference from " << kReference;
}

// The pixels of a drawing survive PNG encoding and decoding: opaque ones exactly,
// translucent ones within the rounding of un- and re-premultiplying.
TEST(GraphicsReference, PngRoundTrip) {
    BitmapContext context(30, 20);
    context.setFillColor({0.2, 0.4, 0.9, 1});
    context.fillRect({0, 0, 30, 10});
    context.setFillColor({0.9, 0.1, 0.1, 0.5});
    context.fillEllipse({5, 5, 20, 12});
    auto image = context.makeImage();
    auto decoded = ImageSource::open(encodePNG(*image)).createImage();
    ASSERT_EQ(decoded->width(), 30);
    ASSERT_EQ(decoded->height(), 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 4; ++c) {
                const int a = image->row(y)[4 * x + c], b = decoded->row(y)[4 * x + c];
                const bool opaque = image->row(y)[4 * x + 3] == 255;
                ASSERT_LE(std::abs(a - b), opaque ? 0 : 1) << x << "," << y << " channel " << c;
            }
}

}  // namespace
}  // namespace zorvik

#include <gtest/gtest.h>

#include <cmath>

#include "layers_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(ShapePixels);

std::shared_ptr<ShapeLayer> shapeAt(Point position) {
    auto shape = ShapeLayer::make();
    shape->setPosition(position);  // zero bounds: the path is drawn around the position
    return shape;
}

TEST_P(ShapePixels, FillsAndStrokes) {
    auto host = makeHost(64, 32);
    auto disc = shapeAt({16, 16});
    disc->setPath(ShapePath::ellipse({-10, -10, 20, 20}));
    disc->setFillColor(Color::sRGB(1, 0, 0));
    host->addSublayer(disc);
    auto ring = shapeAt({48, 16});
    ring->setPath(ShapePath::ellipse({-10, -6, 20, 12}));  // flattened like a water ring
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(Color::sRGB(0, 0, 1));
    ring->setLineWidth(2);
    host->addSublayer(ring);
    auto image = render(*host, 64, 32);
    EXPECT_PIXEL(image, 16, 16, red, 0);
    EXPECT_PIXEL(image, 16, 24, red, 0);
    EXPECT_PIXEL(image, 7, 7, clear, 0);  // outside the circle, inside its box
    EXPECT_PIXEL(image, 48, 16, clear, 0);  // a stroke only: the middle stays empty
    EXPECT_PIXEL(image, 57, 16, blue, 20);  // on the outline at x = 58 (pixel 57.5 is inside the 2-wide line)
    EXPECT_PIXEL(image, 48, 9, blue, 20);
    EXPECT_PIXEL(image, 48, 5, clear, 0);
}

TEST_P(ShapePixels, RoundCapsReachBeyondTheEndsOfALine) {
    auto host = makeHost(40, 20);
    for (auto cap : {LineCap::butt, LineCap::round}) {
        auto line = shapeAt({0, 0});
        line->setPath(ShapePath::line({10, 10}, {30, 10}));
        line->setStrokeColor(Color::sRGB(0, 1, 0));
        line->setLineWidth(8);
        line->setLineCap(cap);
        host->addSublayer(line);
        auto image = render(*host, 40, 20);
        EXPECT_PIXEL(image, 20, 10, green, 0);
        EXPECT_PIXEL(image, 20, 13, green, 0);
        Pixel beyondEnd = pixelAt(*image, 32, 10);  // 2.5 past the end, inside a round cap
        if (cap == LineCap::round) EXPECT_EQ(beyondEnd, green);
        else EXPECT_EQ(beyondEnd, clear);
        line->removeFromSuperlayer();
    }
}

TEST_P(ShapePixels, QuadraticsCubicsAndPolylinesFollowThePath) {
    auto host = makeHost(60, 40);
    auto foam = shapeAt({30, 20});
    ShapePath arc;
    arc.moveTo({-20, 0}).quadTo({0, -16}, {20, 0});  // apex at y = -8
    foam->setPath(arc);
    foam->setFillColor(Color::clear());
    foam->setStrokeColor(Color::sRGB(1, 1, 1));
    foam->setLineWidth(2);
    host->addSublayer(foam);
    auto bird = shapeAt({0, 0});
    bird->setPath(ShapePath::polyline({{5, 30}, {10, 35}, {15, 30}}));
    bird->setFillColor(Color::clear());
    bird->setStrokeColor(Color::sRGB(1, 0, 0));
    bird->setLineWidth(2);
    host->addSublayer(bird);
    auto image = render(*host, 60, 40);
    EXPECT_PIXEL(image, 30, 12, white, 30);  // the apex
    EXPECT_PIXEL(image, 30, 19, clear, 0);   // the chord is not drawn
    EXPECT_PIXEL(image, 10, 34, red, 40);    // the chevron's tip
    EXPECT_PIXEL(image, 10, 30, clear, 0);

    auto petal = shapeAt({45, 30});
    const double s = 6;
    ShapePath path;
    path.moveTo({-s, 0}).cubicTo({-0.2 * s, -s}, {s, -0.4 * s}, {s, 0.15 * s});
    path.cubicTo({0.3 * s, 0.8 * s}, {-0.7 * s, s}, {-s, 0});
    petal->setPath(path);
    petal->setFillColor(Color::sRGB(0, 0, 1));
    host->addSublayer(petal);
    image = render(*host, 60, 40);
    EXPECT_PIXEL(image, 45, 30, blue, 0);
    EXPECT_PIXEL(image, 45, 22, clear, 0);
}

TEST_P(ShapePixels, RastersFollowTheOnScreenScale) {
    // At scale 4 a one-unit line must be four pixels wide, not a blurred one-pixel raster.
    auto host = makeHost(80, 40);
    host->setSublayerTransform(Transform3D::scale(4, 4));
    auto line = shapeAt({0, 0});
    line->setPath(ShapePath::line({2, 5}, {18, 5}));
    line->setStrokeColor(Color::sRGB(1, 0, 0));
    line->setLineWidth(1);
    host->addSublayer(line);
    auto image = render(*host, 80, 40);
    for (int y = 18; y < 22; ++y) EXPECT_PIXEL(image, 40, y, red, 0);
    EXPECT_PIXEL(image, 40, 17, clear, 0);
    EXPECT_PIXEL(image, 40, 22, clear, 0);
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// Ten rings whose radii cycle every 30 frames, as pulsing rings do: over 600 frames the rasters
// stay within the cache's budget (beyond the frame's own); while every raster fits, a radius
// seen before (by any ring) reuses its raster; and the picture equals a fresh renderer's.
TEST(ShapeCache, RewrittenRingsStayWithinTheBudgetAndDrawTheSame) {
    using namespace layertest;
    constexpr int W = 160, H = 64;
    auto host = makeHost(W, H);
    std::vector<std::shared_ptr<ShapeLayer>> rings;
    for (int i = 0; i < 10; ++i) {
        auto ring = ShapeLayer::make();
        ring->setPosition({16.0 + i * 14, 32});
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::sRGB(1, 0.8, 0.2, 0.9));
        ring->setLineWidth(2);
        host->addSublayer(ring);
        rings.push_back(ring);
    }
    auto setRadii = [&](int frame) {
        for (std::size_t i = 0; i < rings.size(); ++i) {
            double r = 3 + (frame + 3 * i) % 30 * 0.5;
            rings[i]->setPath(ShapePath::ellipse({-r, -r, 2 * r, 2 * r}));
        }
    };
    struct Run {
        std::size_t budget;
        int frames;
    };
    for (Run run : {Run{64u << 20, 60}, Run{48u << 10, 600}}) {
        SCOPED_TRACE(run.budget);
        LayerRenderer renderer(device(), W, H);
        renderer.setShapeCacheBudget(run.budget);
        std::size_t most = 0;
        for (int frame = 0; frame < run.frames; ++frame) {
            setRadii(frame);
            renderer.render(*host, frame);
            most = std::max(most, renderer.textureCache().shapeByteCount());
        }
        // The frame's own ten rasters (at most 48 x 48 pixels each) are never dropped.
        EXPECT_LE(most, run.budget + 10 * 48 * 48 * 4);
        if (run.frames == 60) {
            EXPECT_EQ(renderer.textureCache().shapeRasters(), 30u);  // one per radius
        } else {
            EXPECT_GT(renderer.textureCache().shapeRasters(), 30u);  // the budget made it redo some
        }
        LayerRenderer fresh(device(), W, H);
        fresh.render(*host, run.frames);
        EXPECT_EQ(differingBytes(*renderer.readImage(), *fresh.readImage()), 0);
    }
}

}  // namespace
}  // namespace zorvik

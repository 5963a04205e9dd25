// Bitmap contexts, judged by their pixels: coordinates, layouts, blend modes, alpha and layers,
// gradients, interpolation, transforms and clips.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/graphics/bitmap_context.h"

namespace zorvik {
namespace {

struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

void PrintTo(const Pixel& p, std::ostream* os) { *os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")"; }

// Pixel (x, y), y from the top of the bitmap, premultiplied.
Pixel at(const BitmapContext& context, int x, int y) {
    const std::uint8_t* p = context.data() + context.bytesPerRow() * static_cast<std::size_t>(y) + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

bool near(const Pixel& a, const Pixel& b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// A 2×2 image: top row red, green; bottom row blue, white.
ImageRef quadrants() {
    BitmapContext context(2, 2);
    context.translate(0, 2);
    context.scale(1, -1);
    context.setFillColor(kRed);
    context.fillRect({0, 0, 1, 1});
    context.setFillColor({0, 1, 0, 1});
    context.fillRect({1, 0, 1, 1});
    context.setFillColor(kBlue);
    context.fillRect({0, 1, 1, 1});
    context.setFillColor({1, 1, 1, 1});
    context.fillRect({1, 1, 1, 1});
    return context.makeImage();
}

TEST(BitmapContext, UserSpaceStartsBottomLeftAndFlipsToTopLeft) {
    BitmapContext context(4, 4);
    context.setFillColor(kRed);
    context.fillRect({0, 0, 2, 1});
    EXPECT_EQ(at(context, 0, 3), (Pixel{255, 0, 0, 255})) << "y = 0 is the bottom row";
    EXPECT_EQ(at(context, 0, 0), (Pixel{0, 0, 0, 0}));
    context.translate(0, 4);
    context.scale(1, -1);
    context.setFillColor(kBlue);
    context.fillRect({0, 0, 2, 1});
    EXPECT_EQ(at(context, 1, 0), (Pixel{0, 0, 255, 255})) << "after the flip y = 0 is the top row";
}

TEST(BitmapContext, ImagesAreUprightInTheInitialSpaceAndNeedTheFlipInAFlippedOne) {
    auto image = quadrants();
    EXPECT_EQ(image->row(0)[2], 255) << "the image's first row holds red";
    {
        BitmapContext context(2, 2);
        context.setInterpolationQuality(InterpolationQuality::none);
        context.drawImage(*image, {0, 0, 2, 2});
        EXPECT_EQ(at(context, 0, 0), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(at(context, 1, 1), (Pixel{255, 255, 255, 255}));
    }
    BitmapContext flipped(2, 2);
    flipped.setInterpolationQuality(InterpolationQuality::none);
    flipped.translate(0, 2);
    flipped.scale(1, -1);
    flipped.drawImage(*image, {0, 0, 2, 2});
    EXPECT_EQ(at(flipped, 0, 0), (Pixel{0, 0, 255, 255})) << "drawn straight into a flipped space it is upside down";
    // The upright form drawers use: flip around the rectangle.
    flipped.saveGState();
    flipped.translate(0, 2);
    flipped.scale(1, -1);
    flipped.drawImage(*image, {0, 0, 2, 2});
    flipped.restoreGState();
    EXPECT_EQ(at(flipped, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(flipped, 1, 0), (Pixel{0, 255, 0, 255}));
}

TEST(BitmapContext, LayoutsHandOutBgraFirstOrRgbaLast) {
    for (BitmapLayout layout : {BitmapLayout::bgraPremultipliedFirst, BitmapLayout::rgbaPremultipliedLast}) {
        BitmapContext context(3, 2, layout, ColorSpace::displayP3());
        context.setFillColor({1, 0.5, 0, 0.5});
        context.fillRect({0, 0, 3, 2});
        const auto bytes = context.copyBytes();
        ASSERT_EQ(bytes.size(), 24u);
        auto image = context.makeImage();
        EXPECT_EQ(image->colorSpace(), ColorSpace::displayP3());
        if (layout == BitmapLayout::bgraPremultipliedFirst) {
            EXPECT_EQ(image->pixelFormat(), PixelFormat::bgra8);
            EXPECT_EQ(image->alphaInfo(), AlphaInfo::premultipliedFirst);
            EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{0, 64, 128, 128}));
        } else {
            EXPECT_EQ(image->pixelFormat(), PixelFormat::rgba8);
            EXPECT_EQ(image->alphaInfo(), AlphaInfo::premultipliedLast);
            EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{128, 64, 0, 128}));
        }
        // Drawing the RGBA image back gives the same pixels.
        BitmapContext again(3, 2);
        again.drawImage(*image, {0, 0, 3, 2});
        EXPECT_TRUE(near(at(again, 1, 1), Pixel{128, 64, 0, 128})) << ::testing::PrintToString(at(again, 1, 1));
    }
}

// Each blend mode on a known destination, inside the drawn square and outside it, filled and
// stroked, at full alpha and with the context's alpha at one half (which scales the source
// before it is blended: copy then leaves the source at half strength, not a mix).
TEST(BitmapContext, BlendModes) {
    struct Case {
        BlendMode mode;
        Color source;
        double alpha;
        Pixel inside;
    };
    // Destination everywhere: opaque (0.4, 0.6, 0.2) = (102, 153, 51).
    const std::vector<Case> cases = {
        {BlendMode::normal, {1, 1, 1, 0.5}, 1, {179, 204, 153, 255}},
        {BlendMode::multiply, {0.5, 0.5, 1, 1}, 1, {51, 77, 51, 255}},
        {BlendMode::copy, {1, 0, 0, 0.5}, 1, {128, 0, 0, 128}},
        {BlendMode::destinationIn, {0, 0, 0, 0.25}, 1, {26, 38, 13, 64}},
        {BlendMode::plusLighter, {0.8, 0.2, 0.0, 1.0}, 1, {255, 204, 51, 255}},
        {BlendMode::normal, {1, 1, 1, 0.5}, 0.5, {140, 179, 102, 255}},
        {BlendMode::multiply, {0.5, 0.5, 1, 1}, 0.5, {77, 115, 51, 255}},
        {BlendMode::copy, {1, 0, 0, 0.5}, 0.5, {64, 0, 0, 64}},
        {BlendMode::destinationIn, {0, 0, 0, 0.25}, 0.5, {13, 19, 6, 32}},
        {BlendMode::plusLighter, {0.8, 0.2, 0.0, 1.0}, 0.5, {204, 179, 51, 255}},
    };
    for (const auto& c : cases)
        for (bool stroke : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " alpha " << c.alpha
                                              << (stroke ? " stroked" : " filled"));
            BitmapContext context(4, 4);
            context.setFillColor({0.4, 0.6, 0.2, 1});
            context.fillRect({0, 0, 4, 4});
            context.setBlendMode(c.mode);
            context.setAlpha(c.alpha);
            if (stroke) {
                // A butt-capped line two wide covers the same square as the fill.
                context.setStrokeColor(c.source);
                context.setLineWidth(2);
                context.beginPath();
                context.moveTo(1, 0);
                context.addLineTo(1, 4);
                context.strokePath();
            } else {
                context.setFillColor(c.source);
                context.fillRect({0, 0, 2, 4});
            }
            EXPECT_TRUE(near(at(context, 0, 0), c.inside)) << ::testing::PrintToString(at(context, 0, 0));
            EXPECT_EQ(at(context, 3, 0), (Pixel{102, 153, 51, 255})) << "outside the shape nothing changes";
        }
}

// A layer composites as one image: two overlapping opaque squares at alpha 0.5 give 0.5 where
// they overlap, where two separate draws would give 0.75.
TEST(BitmapContext, TransparencyLayersCompositeAsOneImageWithTheAlpha) {
    for (bool layer : {true, false}) {
        BitmapContext context(4, 1);
        context.setAlpha(0.5);
        if (layer) context.beginTransparencyLayer();
        context.setFillColor(kRed);
        context.fillRect({0, 0, 3, 1});
        context.fillRect({1, 0, 3, 1});
        if (layer) context.endTransparencyLayer();
        EXPECT_NEAR(at(context, 1, 0).a, layer ? 128 : 191, 1);
        EXPECT_EQ(at(context, 0, 0).a, 128);
    }
    // Blend mode and alpha reset inside the layer and apply when it lands.
    BitmapContext context(2, 1);
    context.setFillColor(kBlue);
    context.fillRect({0, 0, 2, 1});
    context.setBlendMode(BlendMode::destinationIn);
    context.beginTransparencyLayer();
    context.setFillColor({0, 0, 0, 1});
    context.fillRect({0, 0, 1, 1});  // normal blending inside: opaque on the left only
    context.endTransparencyLayer();
    EXPECT_EQ(at(context, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(context, 1, 0), (Pixel{0, 0, 0, 0})) << "the layer's transparent part clears through destination-in";
}

TEST(BitmapContext, LinearGradientsWithAndWithoutExtension) {
    const std::vector<GradientStop> stops = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
    for (bool extend : {false, true}) {
        BitmapContext context(20, 1);
        context.setFillColor(kBlue);
        context.fillRect({0, 0, 20, 1});
        context.drawLinearGradient(stops, {5, 0}, {15, 0}, {extend, extend});
        EXPECT_EQ(at(context, 0, 0), extend ? (Pixel{0, 0, 0, 255}) : (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(at(context, 19, 0), extend ? (Pixel{255, 255, 255, 255}) : (Pixel{0, 0, 255, 255}));
        for (int x = 6; x < 15; ++x) {
            EXPECT_LT(at(context, x - 1, 0).r, at(context, x, 0).r) << x;
            EXPECT_EQ(at(context, x, 0).b, at(context, x, 0).r) << "grey";
        }
        EXPECT_NEAR(at(context, 10, 0).r, 140, 2) << "half way (pixel centre 10.5)";
    }
    // One side only.
    BitmapContext context(20, 1);
    context.drawLinearGradient(stops, {5, 0}, {15, 0}, {true, false});
    EXPECT_EQ(at(context, 0, 0).a, 255);
    EXPECT_EQ(at(context, 19, 0).a, 0);
}

// A stroke painted with a gradient: the gradient's colours under the stroke (extended past its
// ends), nothing beside it, and the alpha in effect applied once, in a bounded and an
// unbounded blend mode alike.
TEST(BitmapContext, StrokesTakeAGradientAsTheirColour) {
    const std::vector<GradientStop> stops = {{0, {1, 0, 0, 0}}, {1, {1, 0, 0, 1}}};
    const struct {
        BlendMode mode;
        const char* name;
        Pixel pastEnd, beforeStart;
    } cases[] = {
        {BlendMode::plusLighter, "plus-lighter", {128, 0, 255, 255}, {0, 0, 255, 255}},
        {BlendMode::copy, "copy", {128, 0, 0, 128}, {0, 0, 0, 0}},
        {BlendMode::destinationIn, "destination-in", {0, 0, 128, 128}, {0, 0, 0, 0}},
    };
    for (const auto& [mode, name, pastEnd, beforeStart] : cases) {
        BitmapContext context(40, 10);
        context.setFillColor(kBlue);
        context.fillRect({0, 0, 40, 10});
        context.setBlendMode(mode);
        context.setAlpha(0.5);
        context.setLineWidth(4);
        context.beginPath();
        context.moveTo(0, 5);
        context.addLineTo(40, 5);
        context.strokePathWithLinearGradient(stops, {10, 0}, {30, 0});
        SCOPED_TRACE(name);
        // Past the end the gradient's last colour at half strength; before its start, clear.
        EXPECT_TRUE(near(at(context, 35, 5), pastEnd, 2)) << ::testing::PrintToString(at(context, 35, 5));
        EXPECT_TRUE(near(at(context, 5, 5), beforeStart, 1)) << ::testing::PrintToString(at(context, 5, 5));
        // Beside the stroke nothing changes, also in the unbounded modes.
        EXPECT_EQ(at(context, 35, 0), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(at(context, 35, 9), (Pixel{0, 0, 255, 255}));
    }
}

// The rain-glass tint: destination-in with a radial gradient from radius 0, drawn past its
// end, clears the centre, keeps the rim and the outside at full strength.
TEST(BitmapContext, RadialGradientDestinationInDrawnPastItsEnd) {
    BitmapContext context(41, 41);
    context.setFillColor(kRed);
    context.fillRect({0, 0, 41, 41});
    context.setBlendMode(BlendMode::destinationIn);
    const std::vector<GradientStop> shade = {{0, {0, 0, 0, 0}}, {0.22, {0, 0, 0, 0}}, {0.7, {0, 0, 0, 1}},
                                             {1, {0, 0, 0, 1}}};
    context.drawRadialGradient(shade, {20.5, 20.5}, 0, {20.5, 20.5}, 10, {false, true});
    EXPECT_EQ(at(context, 20, 20).a, 0) << "clear centre";
    EXPECT_EQ(at(context, 20, 33).a, 255) << "rim";
    EXPECT_EQ(at(context, 0, 0), (Pixel{255, 0, 0, 255})) << "past the end";
    EXPECT_GT(at(context, 20, 25).a, 0);
    EXPECT_LT(at(context, 20, 25).a, 255);
    // Without drawing past its end, destination-in leaves the outside alone as well.
    BitmapContext bounded(41, 41);
    bounded.setFillColor(kRed);
    bounded.fillRect({0, 0, 41, 41});
    bounded.setBlendMode(BlendMode::destinationIn);
    bounded.drawRadialGradient({{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 0}}}, {20.5, 20.5}, 0, {20.5, 20.5}, 10);
    EXPECT_EQ(at(bounded, 20, 20).a, 0);
    EXPECT_EQ(at(bounded, 0, 0).a, 255);
}

TEST(BitmapContext, InterpolationQualityDecidesHowImagesScale) {
    // Two texels, black and white, stretched over 8 pixels.
    BitmapContext source(2, 1);
    source.setFillColor({1, 1, 1, 1});
    source.fillRect({1, 0, 1, 1});
    source.setFillColor({0, 0, 0, 1});
    source.fillRect({0, 0, 1, 1});
    auto image = source.makeImage();
    std::vector<int> none, high;
    for (auto quality : {InterpolationQuality::none, InterpolationQuality::high}) {
        BitmapContext context(8, 1);
        context.setInterpolationQuality(quality);
        context.drawImage(*image, {0, 0, 8, 1});
        for (int x = 0; x < 8; ++x) (quality == InterpolationQuality::none ? none : high).push_back(at(context, x, 0).r);
        EXPECT_EQ(at(context, 0, 0).a, 255) << "edges stay opaque";
        EXPECT_EQ(at(context, 7, 0).a, 255);
    }
    EXPECT_EQ(none, (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(high.front(), 0);
    EXPECT_EQ(high.back(), 255);
    EXPECT_GT(high[4], 0);
    EXPECT_LT(high[4], 255) << "smooth in the middle";
}

TEST(BitmapContext, CurrentTransformClipsAndPaths) {
    BitmapContext context(10, 10);
    EXPECT_EQ(context.currentTransform(), AffineTransform{});
    context.translate(0, 10);
    context.scale(2, -2);
    EXPECT_EQ(context.currentTransform(), (AffineTransform{2, 0, 0, -2, 0, 10}));
    context.saveGState();
    context.rotate(M_PI / 2);
    const auto rotated = context.currentTransform();
    EXPECT_NEAR(std::hypot(rotated.a, rotated.b), 2.0, 1e-12);
    context.restoreGState();
    EXPECT_EQ(context.currentTransform(), (AffineTransform{2, 0, 0, -2, 0, 10}));

    context.clipToRect({1, 1, 2, 3});
    const Rect clip = context.clipBoundingBox();
    EXPECT_EQ(clip, (Rect{1, 1, 2, 3}));
    context.setFillColor(kRed);
    context.fillRect({0, 0, 5, 5});
    EXPECT_EQ(at(context, 2, 2).a, 255);
    EXPECT_EQ(at(context, 1, 1).a, 0) << "outside the clip";

    // An even-odd ring and a quadratic curve.
    BitmapContext ring(20, 20);
    ring.beginPath();
    ring.addEllipse({0, 0, 20, 20});
    ring.addEllipse({5, 5, 10, 10});
    ring.setFillColor(kBlue);
    ring.fillPath(FillRule::evenOdd);
    EXPECT_EQ(at(ring, 10, 10).a, 0);
    EXPECT_EQ(at(ring, 10, 2).a, 255);
    BitmapContext curve(20, 20);
    curve.beginPath();
    curve.moveTo(0, 0);
    curve.addQuadCurveTo(10, 40, 20, 0);  // apex at y = 20 (half way to the control point)
    curve.closePath();
    curve.setFillColor(kBlue);
    curve.fillPath();
    EXPECT_EQ(at(curve, 10, 19).a, 255) << "inside near the base";
    EXPECT_EQ(at(curve, 1, 1).a, 0) << "outside the curve";
}

TEST(BitmapContext, StrokesWithRoundCapsAndAlpha) {
    BitmapContext context(20, 5);
    context.setStrokeColor(kRed);
    context.setLineWidth(4);
    context.setLineCap(LineCap::round);
    context.setAlpha(0.5);
    context.beginPath();
    context.moveTo(5, 2.5);
    context.addLineTo(15, 2.5);
    context.strokePath();
    EXPECT_EQ(at(context, 10, 2), (Pixel{128, 0, 0, 128}));
    EXPECT_GT(at(context, 3, 2).a, 0) << "the round cap reaches past the end";
    EXPECT_EQ(at(context, 0, 2).a, 0);
}

TEST(BitmapContext, CropAndErrors) {
    auto image = quadrants();
    auto crop = cropImage(image, 1, 0, 5, 1);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width(), 1);
    EXPECT_EQ(crop->height(), 1);
    EXPECT_EQ(crop->byteCount(), 4u);
    EXPECT_EQ(crop->row(0)[1], 255) << "green";
    EXPECT_FALSE(cropImage(image, 2, 0, 1, 1));
    EXPECT_FALSE(cropImage(image, 0, 0, 0, 2));
    EXPECT_THROW(BitmapContext(0, 4), GraphicsError);
    EXPECT_THROW(BitmapContext(1 << 20, 1 << 20), GraphicsError);
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

TEST(BitmapContext, RefusedTransformsBlankOnlyTheirOwnBracket) {
    // Cairo fails a whole context on a transform it cannot invert; the context refuses such a
    // transform, draws nothing until the bracket ends and stays usable after it.
    struct Case {
        const char* name;
        std::function<void(BitmapContext&)> transform;
    };
    const Case cases[] = {
        {"scale to zero", [](BitmapContext& c) { c.scale(1, 0); }},
        {"underflowing scale", [](BitmapContext& c) { c.scale(1e-300, 1e-300); }},
        {"infinite translation", [](BitmapContext& c) { c.translate(INFINITY, 0); }},
        {"rotation by NaN", [](BitmapContext& c) { c.rotate(NAN); }},
        {"singular matrix", [](BitmapContext& c) { c.concatTransform({1, 1, 1, 1, 0, 0}); }},
    };
    for (const Case& c : cases) {
        BitmapContext context(4, 4);
        context.saveGState();
        c.transform(context);
        EXPECT_TRUE(context.transformRefused()) << c.name;
        context.saveGState();  // nested brackets stay refused
        context.translate(1, 1);
        context.restoreGState();
        context.setFillColor(kBlue);
        context.fillRect({0, 0, 4, 4});
        context.setStrokeColor(kBlue);
        context.beginPath();
        context.moveTo(0, 0);
        context.addLineTo(4, 4);
        context.strokePath();
        context.drawImage(*quadrants(), {0, 0, 4, 4});
        EXPECT_EQ(at(context, 1, 1), (Pixel{0, 0, 0, 0})) << c.name;
        context.restoreGState();
        EXPECT_FALSE(context.transformRefused()) << c.name;
        context.setFillColor(kRed);
        context.fillRect({0, 0, 4, 4});
        EXPECT_EQ(cairo_status(context.cairo()), CAIRO_STATUS_SUCCESS) << c.name;
        EXPECT_EQ(at(context, 1, 1), (Pixel{255, 0, 0, 255})) << c.name;
    }
    // Images and ellipses too small to map are skipped without harm.
    BitmapContext context(4, 4);
    context.drawImage(*quadrants(), {0, 0, 1e-320, 4});
    context.fillEllipse({1, 1, 1e-300, 1e-300});
    EXPECT_EQ(cairo_status(context.cairo()), CAIRO_STATUS_SUCCESS);
}

}  // namespace
}  // namespace zorvik

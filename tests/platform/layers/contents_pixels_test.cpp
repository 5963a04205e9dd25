#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>

#include "layers_test_support.h"
#include "platform/gpu/surface.h"
#include "platform/layers/cpu/image_cache.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(ContentsPixels);

// Four columns: red, green, blue, white; two rows alike.
ImageRef columns() {
    std::vector<Pixel> px;
    for (int y = 0; y < 2; ++y)
        for (Pixel p : {red, green, blue, white}) px.push_back(p);
    return makeImage(4, 2, px);
}

TEST_P(ContentsPixels, GravityResizeStretchesAndAspectFillCoversKeepingTheRatio) {
    auto host = makeHost(80, 40);
    auto layer = Layer::make();
    layer->setFrame({20, 0, 40, 40});
    layer->setContents(columns());
    layer->setMinificationFilter(ScalingFilter::nearest);
    layer->setMagnificationFilter(ScalingFilter::nearest);
    host->addSublayer(layer);
    auto image = render(*host, 80, 40);
    EXPECT_PIXEL(image, 25, 20, red, 0);  // 10-pixel columns inside the bounds
    EXPECT_PIXEL(image, 35, 20, green, 0);
    EXPECT_PIXEL(image, 55, 20, white, 0);
    EXPECT_PIXEL(image, 15, 20, clear, 0);

    // Aspect fill: 80 x 40 centred on the bounds, 20-pixel columns, overflowing both sides.
    layer->setContentsGravity(ContentsGravity::resizeAspectFill);
    image = render(*host, 80, 40);
    EXPECT_PIXEL(image, 5, 20, red, 0);
    EXPECT_PIXEL(image, 25, 20, green, 0);
    EXPECT_PIXEL(image, 45, 20, blue, 0);
    EXPECT_PIXEL(image, 65, 20, white, 0);
    layer->setMasksToBounds(true);  // the overflow goes
    image = render(*host, 80, 40);
    EXPECT_PIXEL(image, 5, 20, clear, 0);
    EXPECT_PIXEL(image, 25, 20, green, 0);
    EXPECT_PIXEL(image, 65, 20, clear, 0);
}

TEST_P(ContentsPixels, ScalingFiltersBlendOrPickTexels) {
    // Two texels stretched over 40 pixels: linear filtering ramps between them across the
    // middle, nearest keeps a hard edge.
    auto host = makeHost(40, 4);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 40, 4});
    layer->setContents(makeImage(2, 1, {red, blue}));
    host->addSublayer(layer);
    auto smooth = render(*host, 40, 4);
    EXPECT_PIXEL(smooth, 2, 2, red, 0);
    EXPECT_PIXEL(smooth, 20, 2, (Pixel{121, 0, 134, 255}), 2);  // texel centres at 10 and 30
    EXPECT_PIXEL(smooth, 37, 2, blue, 0);
    layer->setMagnificationFilter(ScalingFilter::nearest);
    auto sharp = render(*host, 40, 4);
    EXPECT_PIXEL(sharp, 19, 2, red, 0);
    EXPECT_PIXEL(sharp, 20, 2, blue, 0);

    // Texel for pixel on whole pixels, linear filtering keeps every texel as it is; half a
    // pixel off, neighbours blend.
    layer->setMagnificationFilter(ScalingFilter::linear);
    layer->setContents(columns());
    layer->setFrame({3, 1, 4, 2});
    auto exact = render(*host, 40, 4);
    EXPECT_PIXEL(exact, 3, 1, red, 0);
    EXPECT_PIXEL(exact, 4, 2, green, 0);
    EXPECT_PIXEL(exact, 5, 1, blue, 0);
    EXPECT_PIXEL(exact, 6, 2, white, 0);
    layer->setFrame({3.5, 1, 4, 2});
    auto between = render(*host, 40, 4);
    EXPECT_PIXEL(between, 4, 1, (Pixel{128, 128, 0, 255}), 2);  // red and green, half each
}

TEST_P(ContentsPixels, ImagesShowUprightWhicheverWayTheGeometryRuns) {
    ImageRef topRedBottomBlue = makeImage(1, 2, {red, blue});
    for (bool flipped : {true, false}) {
        auto root = Layer::make();
        root->setAnchorPoint({0, 0});
        root->setBounds({0, 0, 10, 20});
        root->setGeometryFlipped(flipped);
        auto layer = Layer::make();
        layer->setFrame({0, 0, 10, 20});
        layer->setContents(topRedBottomBlue);
        layer->setMagnificationFilter(ScalingFilter::nearest);
        root->addSublayer(layer);
        auto image = render(*root, 10, 20);
        EXPECT_PIXEL(image, 5, 2, red, 0) << "flipped " << flipped;
        EXPECT_PIXEL(image, 5, 17, blue, 0) << "flipped " << flipped;
    }
}

TEST_P(ContentsPixels, StraightAndOpaqueLayoutsArePremultipliedOnTheWay) {
    Image::Description d;
    d.width = 2;
    d.height = 1;
    d.bytesPerRow = 8;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::last;  // straight
    auto straight = Image::make(d, std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255});
    d.alphaInfo = AlphaInfo::noneSkipLast;
    auto opaque = Image::make(d, std::vector<std::uint8_t>{0, 255, 0, 7, 0, 0, 0, 0});
    auto host = makeHost(4, 2);
    auto a = Layer::make();
    a->setFrame({0, 0, 2, 1});
    a->setContents(straight);
    auto b = Layer::make();
    b->setFrame({0, 1, 2, 1});
    b->setContents(opaque);
    for (auto& layer : {a, b}) {
        layer->setMagnificationFilter(ScalingFilter::nearest);
        host->addSublayer(layer);
    }
    auto image = render(*host, 4, 2);
    EXPECT_PIXEL(image, 0, 0, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(image, 1, 0, blue, 0);
    EXPECT_PIXEL(image, 0, 1, green, 0);
    EXPECT_PIXEL(image, 1, 1, black, 0);
}

// The expected sRGB bytes of a Display P3 colour, from lcms2.
Pixel p3ToSRGBWithLcms(int r, int g, int b) {
    cmsCIExyY white = {0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p3 = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(p3, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::uint8_t in[3] = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}, out[3];
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(p3);
    cmsCloseProfile(srgb);
    cmsFreeToneCurve(curve);
    return {out[0], out[1], out[2], 255};
}

TEST_P(ContentsPixels, DisplayP3ContentsAreConvertedToTheOutputSpace) {
    const Pixel p3Colour{200, 120, 60, 255};
    auto host = makeHost(4, 4);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 4, 4});
    layer->setContents(makeImage(1, 1, {p3Colour}, ColorSpace::displayP3()));
    host->addSublayer(layer);
    EXPECT_PIXEL(render(*host, 4, 4), 2, 2, p3ToSRGBWithLcms(200, 120, 60), 2);
    // In a P3 output the same contents pass unchanged, and sRGB colours are converted instead.
    EXPECT_PIXEL(render(*host, 4, 4, 0, ColorSpace::displayP3()), 2, 2, p3Colour, 1);
    layer->setContents({});
    layer->setBackgroundColor(Color::sRGB(1, 0, 0));
    auto p3Red = pixelAt(*render(*host, 4, 4, 0, ColorSpace::displayP3()), 2, 2);
    EXPECT_LT(p3Red.r, 245);  // sRGB red lies inside P3: less than full P3 red
    EXPECT_GT(p3Red.g, 40);
}

TEST(ContentsPixelsOnGl, SurfacesShowAndStayInUseWhileShown) {
    auto surface = gpu::Surface::make(device(), 2, 2);
    std::uint8_t* base = surface->lock();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            std::uint8_t* p = base + y * surface->bytesPerRow() + 4 * x;
            p[0] = x ? 255 : 0, p[1] = 0, p[2] = x ? 0 : 255, p[3] = 255;  // red left, blue right
        }
    surface->unlock();

    auto host = makeHost(8, 8);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 8, 8});
    layer->setContents(SurfaceRef(surface));
    layer->setMagnificationFilter(ScalingFilter::nearest);
    host->addSublayer(layer);
    LayerRenderer renderer(device(), 8, 8);
    renderer.render(*host, 0);
    auto image = renderer.readImage();
    EXPECT_PIXEL(image, 1, 4, red, 0);
    EXPECT_PIXEL(image, 6, 4, blue, 0);
    EXPECT_TRUE(surface->isShown());
    layer->setContents({});
    renderer.render(*host, 0);
    EXPECT_FALSE(surface->isShown());
}

TEST_P(ContentsPixels, SolidsOpacityAndContentsLandOnTheirPixels) {
    auto host = makeHost(40, 20);
    host->addSublayer(solidLayer({0, 0, 20, 20}, Color::sRGB(1, 0, 0)));
    auto half = solidLayer({10, 0, 20, 20}, Color::sRGB(0, 0, 1));
    half->setOpacity(0.5);
    host->addSublayer(half);
    auto picture = Layer::make();
    picture->setFrame({30, 0, 10, 20});  // a 2x2 image stretched: four blocks of 5x10
    picture->setContents(makeImage(2, 2, {red, green, blue, white}));
    picture->setMagnificationFilter(ScalingFilter::nearest);
    host->addSublayer(picture);
    auto image = render(*host, 40, 20);
    EXPECT_PIXEL(image, 5, 10, red, 0);
    EXPECT_PIXEL(image, 15, 10, (Pixel{127, 0, 128, 255}), 1);  // half blue over red
    EXPECT_PIXEL(image, 25, 10, (Pixel{0, 0, 128, 128}), 1);    // half blue over nothing
    EXPECT_PIXEL(image, 31, 2, red, 0);                         // the image's top row at the top
    EXPECT_PIXEL(image, 38, 2, green, 0);
    EXPECT_PIXEL(image, 31, 17, blue, 0);
    EXPECT_PIXEL(image, 38, 17, white, 0);
}

// An image is converted to the output space once, not at every frame that shows it.
TEST(ContentsPixelsOnCpu, ContentsAreConvertedOncePerImage) {
    auto host = makeHost(8, 8);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 8, 8});
    layer->setContents(makeImage(1, 1, {Pixel{200, 120, 60, 255}}, ColorSpace::displayP3()));
    host->addSublayer(layer);
    CpuLayerRenderer renderer(8, 8);
    for (int i = 0; i < 5; ++i) {
        layer->setPosition({4.0 + i % 2, 4});
        renderer.render(*host, i);
    }
    EXPECT_EQ(renderer.imageCache().conversions(), 1u);
    EXPECT_EQ(renderer.imageCache().imageCount(), 1u);
    // The P3 colour lands on the sRGB pixel the GL compositor makes of it.
    Pixel converted = pixelAt(*renderer.readImage(), 5, 4);
    EXPECT_PRED3(near, converted, pixelAt(*layertest::render(*host, 8, 8, 4), 5, 4), 1);
    EXPECT_GT(converted.r, 200);  // P3's red is more saturated than sRGB's
}

// A surface shows through its CPU copy; without one it is skipped and counted.
TEST(ContentsPixelsOnCpu, SurfacesShowTheirCPUCopy) {
    auto surface = gpu::Surface::make(device(), 4, 4);
    std::uint8_t* bytes = surface->lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = bytes + y * surface->bytesPerRow() + 4 * x;
            p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
        }
    auto host = makeHost(4, 4);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 4, 4});
    layer->setContents(surface);
    host->addSublayer(layer);
    CpuLayerRenderer renderer(4, 4);
    auto stats = renderer.render(*host, 0);
    EXPECT_EQ(stats.unreadableSurfaces, 0);
    EXPECT_PIXEL(renderer.readImage(), 2, 2, green, 0);
    EXPECT_TRUE(surface->isShown());

    surface->unlock();
    renderer.invalidate();
    stats = renderer.render(*host, 1);
    EXPECT_EQ(stats.unreadableSurfaces, 1);
    EXPECT_PIXEL(renderer.readImage(), 2, 2, clear, 0);
}

}  // namespace
}  // namespace zorvik

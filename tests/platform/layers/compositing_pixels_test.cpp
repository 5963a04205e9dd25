#include <gtest/gtest.h>

#include <cmath>

#include "layers_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(CompositingPixels);

TEST_P(CompositingPixels, MaskLayerAlphaMasksTheWholeSubtree) {
    auto host = makeHost(40, 20);
    auto masked = solidLayer({0, 0, 40, 20}, Color::sRGB(1, 0, 0));
    masked->addSublayer(solidLayer({20, 0, 20, 20}, Color::sRGB(0, 0, 1)));
    auto mask = Layer::make();
    mask->setFrame({10, 0, 20, 20});  // in the masked layer's coordinates
    mask->setBackgroundColor(Color::gray(1, 0.5));
    masked->setMask(mask);
    host->addSublayer(masked);
    auto image = render(*host, 40, 20);
    EXPECT_PIXEL(image, 5, 10, clear, 0);
    EXPECT_PIXEL(image, 15, 10, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(image, 25, 10, (Pixel{0, 0, 128, 128}), 1);  // the sublayer is masked too
    EXPECT_PIXEL(image, 35, 10, clear, 0);

    mask->setHidden(true);  // a mask that shows nothing hides everything it masks
    image = render(*host, 40, 20);
    EXPECT_PIXEL(image, 15, 10, clear, 0);
}

TEST_P(CompositingPixels, GradientMaskFadesAlongItsAxis) {
    auto host = makeHost(16, 101);
    auto masked = solidLayer({0, 0, 16, 101}, Color::sRGB(1, 1, 1));
    auto gradient = GradientLayer::make();
    gradient->setFrame(masked->bounds());
    gradient->setColors(Color::gray(1, 1), Color::gray(1, 0));  // default axis: top to bottom
    masked->setMask(gradient);
    host->addSublayer(masked);
    auto image = render(*host, 16, 101);
    EXPECT_PIXEL(image, 8, 0, white, 3);
    EXPECT_PIXEL(image, 8, 50, (Pixel{128, 128, 128, 128}), 3);
    EXPECT_PIXEL(image, 8, 100, clear, 3);
    EXPECT_GT(pixelAt(*image, 8, 30).a, pixelAt(*image, 8, 70).a);

    // A lid edge: opaque above 0.4, clear below 0.6, as the blink masks move theirs.
    gradient->setStartPoint({0.5, 0.4});
    gradient->setEndPoint({0.5, 0.6});
    image = render(*host, 16, 101);
    EXPECT_PIXEL(image, 8, 20, white, 0);
    EXPECT_PIXEL(image, 8, 80, clear, 0);
}

TEST_P(CompositingPixels, PlusLAddsAndMultiplyMultiplies) {
    auto host = makeHost(20, 10);
    host->addSublayer(solidLayer({0, 0, 20, 10}, Color::sRGB(0.5, 0.5, 0.5)));
    auto warm = solidLayer({0, 0, 10, 10}, Color::sRGB(0.25, 0.5, 0.75));
    warm->setCompositingFilter(compositingFilterNamed("plusL"));
    auto cool = solidLayer({10, 0, 10, 10}, Color::sRGB(0.5, 1, 0.2));
    cool->setCompositingFilter(compositingFilterNamed("multiplyBlendMode"));
    host->addSublayer(warm);
    host->addSublayer(cool);
    auto image = render(*host, 20, 10);
    EXPECT_PIXEL(image, 5, 5, (Pixel{191, 255, 255, 255}), 1);  // sums clamp at 1
    EXPECT_PIXEL(image, 15, 5, (Pixel{64, 128, 26, 255}), 1);

    // Multiply over a half-transparent backdrop: S·D + S·(1 − Da) + D·(1 − Sa).
    auto bare = makeHost(10, 10);
    bare->addSublayer(solidLayer({0, 0, 10, 10}, Color::sRGB(1, 0, 0, 0.5)));
    auto tint = solidLayer({0, 0, 10, 10}, Color::sRGB(0, 0, 1, 1));
    tint->setCompositingFilter(CompositingFilter::multiplyBlendMode);
    bare->addSublayer(tint);
    image = render(*bare, 10, 10);
    EXPECT_PIXEL(image, 5, 5, (Pixel{0, 0, 128, 255}), 1);
}

TEST_P(CompositingPixels, GroupOpacityFadesTheFlattenedSubtree) {
    auto host = makeHost(30, 10);
    auto group = Layer::make();
    group->setFrame({0, 0, 30, 10});
    group->setOpacity(0.5);
    group->addSublayer(solidLayer({0, 0, 20, 10}, Color::sRGB(1, 0, 0)));
    group->addSublayer(solidLayer({10, 0, 20, 10}, Color::sRGB(0, 0, 1)));
    host->addSublayer(group);

    auto separate = render(*host, 30, 10);  // each layer faded on its own: red shows through
    EXPECT_PIXEL(separate, 15, 5, (Pixel{64, 0, 128, 191}), 1);
    group->setAllowsGroupOpacity(true);
    auto flattened = render(*host, 30, 10);  // flattened first: only the top blue shows
    EXPECT_PIXEL(flattened, 15, 5, (Pixel{0, 0, 128, 128}), 1);
    EXPECT_PIXEL(flattened, 5, 5, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(flattened, 25, 5, (Pixel{0, 0, 128, 128}), 1);

    // A layer's own background and contents are one picture too: the opaque contents hide the
    // background before the fade, instead of each fading on its own.
    auto sprite = solidLayer({0, 0, 10, 10}, Color::sRGB(1, 0, 0));
    sprite->setContents(makeImage(1, 1, {blue}));
    sprite->setOpacity(0.5);
    auto alone = makeHost(10, 10);
    alone->addSublayer(sprite);
    EXPECT_PIXEL(render(*alone, 10, 10), 5, 5, (Pixel{64, 0, 128, 191}), 1);
    sprite->setAllowsGroupOpacity(true);
    EXPECT_PIXEL(render(*alone, 10, 10), 5, 5, (Pixel{0, 0, 128, 128}), 1);
}

TEST_P(CompositingPixels, CompositingFilterOfAContainerAppliesToItsFlattenedSubtree) {
    auto host = makeHost(20, 10);
    host->addSublayer(solidLayer({0, 0, 20, 10}, Color::sRGB(0.5, 0, 0)));
    auto light = Layer::make();
    light->setFrame({0, 0, 20, 10});
    light->setCompositingFilter(CompositingFilter::plusL);
    light->addSublayer(solidLayer({0, 0, 20, 10}, Color::sRGB(0, 0.5, 0)));
    light->addSublayer(solidLayer({10, 0, 10, 10}, Color::sRGB(0, 0, 0.5)));
    host->addSublayer(light);
    auto image = render(*host, 20, 10);
    EXPECT_PIXEL(image, 5, 5, (Pixel{128, 128, 0, 255}), 1);
    // The blue covers the green inside the group before the group is added.
    EXPECT_PIXEL(image, 15, 5, (Pixel{128, 0, 128, 255}), 1);

    // The same for a single layer's own background and contents, for both filters.
    struct Case {
        CompositingFilter filter;
        Pixel expected;
    } cases[] = {{CompositingFilter::plusL, {128, 128, 255, 255}}, {CompositingFilter::multiplyBlendMode, {0, 0, 64, 255}}};
    for (const Case& c : cases) {
        auto backdrop = makeHost(10, 10);
        backdrop->addSublayer(solidLayer({0, 0, 10, 10}, Color::gray(0.5)));
        auto tinted = solidLayer({0, 0, 10, 10}, Color::sRGB(0, 0.5, 0));
        tinted->setContents(makeImage(1, 1, {Pixel{0, 0, 128, 255}}));
        tinted->setCompositingFilter(c.filter);
        backdrop->addSublayer(tinted);
        EXPECT_PIXEL(render(*backdrop, 10, 10), 5, 5, c.expected, 1) << compositingFilterName(c.filter);
    }
}

}  // namespace
}  // namespace zorvik

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "layers_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

LAYER_PIXEL_SUITE(GeometryPixels);

TEST_P(GeometryPixels, AnchorPointPlacesTheBoundsAroundThePosition) {
    auto host = makeHost(64, 48);
    auto layer = Layer::make();
    layer->setBounds({0, 0, 20, 10});
    layer->setPosition({30, 20});
    layer->setAnchorPoint({0, 1});  // the bottom-left corner sits on the position
    layer->setBackgroundColor(Color::sRGB(1, 0, 0));
    host->addSublayer(layer);
    auto image = render(*host, 64, 48);
    EXPECT_PIXEL(image, 30, 10, red, 0);
    EXPECT_PIXEL(image, 49, 19, red, 0);
    EXPECT_PIXEL(image, 29, 15, clear, 0);
    EXPECT_PIXEL(image, 50, 15, clear, 0);
    EXPECT_PIXEL(image, 35, 9, clear, 0);
    EXPECT_PIXEL(image, 35, 20, clear, 0);
}

TEST_P(GeometryPixels, UnflippedRootHasItsOriginAtTheBottomLeft) {
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 64, 48});
    auto layer = solidLayer({10, 5, 20, 10}, Color::sRGB(0, 0, 1));
    root->addSublayer(layer);
    auto image = render(*root, 64, 48);
    // y 5..15 upwards from the bottom: rows 33..42 from the top.
    EXPECT_PIXEL(image, 10, 42, blue, 0);
    EXPECT_PIXEL(image, 29, 33, blue, 0);
    EXPECT_PIXEL(image, 15, 43, clear, 0);
    EXPECT_PIXEL(image, 15, 32, clear, 0);

    // A flipped child turns its own sublayers' y axis over within its bounds.
    auto flipped = Layer::make();
    flipped->setFrame({0, 0, 64, 48});
    flipped->setGeometryFlipped(true);
    flipped->addSublayer(solidLayer({40, 5, 10, 10}, Color::sRGB(0, 1, 0)));
    root->addSublayer(flipped);
    image = render(*root, 64, 48);
    EXPECT_PIXEL(image, 40, 5, green, 0);
    EXPECT_PIXEL(image, 49, 14, green, 0);
    EXPECT_PIXEL(image, 45, 40, clear, 0);
}

TEST_P(GeometryPixels, TransformsTurnAndScaleAboutTheAnchorPoint) {
    auto host = makeHost(64, 64);
    auto bar = solidLayer({12, 28, 40, 8}, Color::sRGB(1, 0, 0));
    bar->setTransform(Transform3D::rotation(M_PI / 2));  // about its centre (32, 32)
    host->addSublayer(bar);
    auto grown = solidLayer({4, 4, 4, 4}, Color::sRGB(0, 0, 1));
    grown->setTransform(Transform3D::scale(2, 3));  // centre (6, 6): x 2..10, y 0..12
    host->addSublayer(grown);
    auto image = render(*host, 64, 64);
    EXPECT_PIXEL(image, 32, 13, red, 0);
    EXPECT_PIXEL(image, 32, 50, red, 0);
    EXPECT_PIXEL(image, 15, 32, clear, 0);  // where the unturned bar would be
    EXPECT_PIXEL(image, 2, 0, blue, 0);
    EXPECT_PIXEL(image, 9, 11, blue, 0);
    EXPECT_PIXEL(image, 10, 6, clear, 0);
    EXPECT_PIXEL(image, 6, 12, clear, 0);
}

TEST_P(GeometryPixels, SublayerTransformScalesPointsToPixels) {
    // The headless hosts' arrangement: bounds in pixels, sublayers in points at scale 2.
    auto host = makeHost(64, 64);
    host->setSublayerTransform(Transform3D::scale(2, 2));
    host->addSublayer(solidLayer({5, 10, 10, 5}, Color::sRGB(0, 1, 0)));
    auto image = render(*host, 64, 64);
    EXPECT_PIXEL(image, 10, 20, green, 0);
    EXPECT_PIXEL(image, 29, 29, green, 0);
    EXPECT_PIXEL(image, 30, 25, clear, 0);
    EXPECT_PIXEL(image, 20, 30, clear, 0);
}

TEST_P(GeometryPixels, MasksToBoundsClipsSublayersAndContents) {
    auto host = makeHost(64, 64);
    auto clip = Layer::make();
    clip->setFrame({16, 16, 32, 32});
    clip->setMasksToBounds(true);
    clip->addSublayer(solidLayer({-16, -16, 64, 64}, Color::sRGB(1, 0, 0)));
    host->addSublayer(clip);
    auto image = render(*host, 64, 64);
    EXPECT_PIXEL(image, 16, 16, red, 0);
    EXPECT_PIXEL(image, 47, 47, red, 0);
    EXPECT_PIXEL(image, 15, 30, clear, 0);
    EXPECT_PIXEL(image, 48, 30, clear, 0);
    EXPECT_PIXEL(image, 30, 15, clear, 0);
    EXPECT_PIXEL(image, 30, 48, clear, 0);

    // Half a pixel in, the edge column is half covered.
    clip->setFrame({16.5, 16, 31.5, 32});
    image = render(*host, 64, 64);
    EXPECT_NEAR(image->row(30)[4 * 16 + 3], 128, 1);
    EXPECT_PIXEL(image, 17, 30, red, 0);
    clip->setFrame({16, 16, 32, 32});

    // Turned by 45 degrees the clip is a diamond: its corners' neighbourhoods stay empty.
    clip->setTransform(Transform3D::rotation(M_PI / 4));
    image = render(*host, 64, 64);
    EXPECT_PIXEL(image, 32, 32, red, 0);
    EXPECT_PIXEL(image, 32, 12, red, 0);    // inside the diamond's upper tip (reaches 32 - 22.6)
    EXPECT_PIXEL(image, 17, 17, clear, 0);  // the unturned square's corner lies outside
    EXPECT_PIXEL(image, 46, 46, clear, 0);

    // Without the clip the sublayer shows in full.
    clip->setMasksToBounds(false);
    image = render(*host, 64, 64);
    EXPECT_PIXEL(image, 17, 17, red, 0);
}

TEST_P(GeometryPixels, ZeroBoundsLayersDoNotClipTheirSublayers) {
    auto host = makeHost(32, 32);
    auto particle = Layer::make();
    particle->setPosition({16, 16});  // zero bounds, like a particle holding its shapes
    particle->addSublayer(solidLayer({-4, -4, 8, 8}, Color::sRGB(0, 0, 1)));
    host->addSublayer(particle);
    auto image = render(*host, 32, 32);
    EXPECT_PIXEL(image, 12, 12, blue, 0);
    EXPECT_PIXEL(image, 19, 19, blue, 0);
}

TEST_P(GeometryPixels, HiddenAndTransparentLayersHideTheirSubtrees) {
    auto host = makeHost(16, 16);
    auto parent = solidLayer({0, 0, 8, 16}, Color::sRGB(1, 0, 0));
    parent->addSublayer(solidLayer({8, 0, 8, 16}, Color::sRGB(0, 1, 0)));
    host->addSublayer(parent);
    parent->setHidden(true);
    auto image = render(*host, 16, 16);
    EXPECT_PIXEL(image, 4, 4, clear, 0);
    EXPECT_PIXEL(image, 12, 4, clear, 0);
    parent->setHidden(false);
    parent->setOpacity(0);
    image = render(*host, 16, 16);
    EXPECT_PIXEL(image, 12, 4, clear, 0);
    parent->setOpacity(0.5);  // no group: each layer fades on its own
    image = render(*host, 16, 16);
    EXPECT_PIXEL(image, 4, 4, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(image, 12, 4, (Pixel{0, 128, 0, 128}), 1);
}

// A clip whose edges run along whole pixels cuts exactly where its pixel box does: it narrows
// the box and leaves no plane behind, so what it clips is drawn without a coverage mask. Edges
// between pixels or at an angle keep their planes and their soft edge.
TEST(GeometryClips, ClipsOnWholePixelsBecomeTheirBoxAlone) {
    struct Case {
        const char* name;
        Rect frame;
        double turn;
        int planes;  // left after the clip's whole-pixel edges became its box
        PixelRect box;
    };
    const Case cases[] = {
        {"whole pixels", {16, 16, 32, 32}, 0, 0, {16, 16, 48, 48}},
        {"half a pixel in on the left", {16.5, 16, 31.5, 32}, 0, 1, {16, 16, 48, 48}},
        {"turned a quarter", {16, 16, 32, 32}, M_PI / 2, 0, {16, 16, 48, 48}},
        {"turned an eighth", {16, 16, 32, 32}, M_PI / 4, 4, {9, 9, 55, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost(64, 64);
        auto clip = Layer::make();
        clip->setFrame(c.frame);
        clip->setTransform(Transform3D::rotation(c.turn));
        clip->setMasksToBounds(true);
        auto inside = solidLayer({-32, -32, 128, 128}, Color::sRGB(1, 0, 0));
        clip->addSublayer(inside);
        host->addSublayer(clip);
        RenderTree tree;
        tree.build(*host, 0, 64, 64);
        const auto node = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                       [&](const RenderNode& n) { return n.layer == inside.get(); });
        ASSERT_NE(node, tree.nodes.end());
        const ClipRegion& region = tree.clips[static_cast<std::size_t>(node->clipIndex)];
        EXPECT_EQ(region.planeCount, c.planes);
        EXPECT_EQ(region.bounds.x0, c.box.x0);
        EXPECT_EQ(region.bounds.y0, c.box.y0);
        EXPECT_EQ(region.bounds.x1, c.box.x1);
        EXPECT_EQ(region.bounds.y1, c.box.y1);
    }
}

}  // namespace
}  // namespace zorvik

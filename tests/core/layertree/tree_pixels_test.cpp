// The tree of a real package drawn headless: loops close, blinks show their patch only while
// they blink, the light tints by its formula, and a still tree shows exactly the still.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/graphics/png_encode.h"
#include "tree_fixture.h"

namespace zorvik {
namespace {

using layertest::Pixel;
using layertest::pixelAt;
using test::keep;
using test::maxChannelDifference;
using test::json;
using test::kGrey;
using test::ScenePackage;
using test::TreeFixture;
using test::TreeOptions;

constexpr int kPatchX = 320, kPatchY = 144;  // the centre of the closed-eye patch
constexpr double kPeriod = 8;

struct VariantCase {
    const char* variant;
    bool metal;
};

const VariantCase kVariants[] = {{"grid24", false}, {"full", false}, {"metal-fireflies", true}};

TEST(TreePixelsTest, LoopsCloseAndBlinksShowOnlyWhileBlinking) {
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.variant);
        ScenePackage package;
        TreeFixture f;
        f.build(package.load(), test::variant(c.variant, c.metal));
        for (const double t : {0.3, 1.7, 2.45, 3.1}) {
            SCOPED_TRACE(t);
            const ImageRef first = f.frameAt(t);
            const ImageRef later = f.frameAt(t + kPeriod);
            EXPECT_LE(maxChannelDifference(*first, *later), 1);
            keep(*first, std::string(c.variant) + "-" + std::to_string(t) + ".png");
        }
        // Closing, the lid edge has come down over the eyes: the patch shows above it only.
        const ImageRef closing = f.frameAt(2.2);
        keep(*closing, std::string(c.variant) + "-closing.png");
        EXPECT_GT(pixelAt(*closing, kPatchX, 115).r, 240);
        EXPECT_NEAR(pixelAt(*closing, kPatchX, 176).r, kGrey, 6);
        const ImageRef closed = f.frameAt(2.45);
        EXPECT_GT(pixelAt(*closed, kPatchX, kPatchY).r, 240);
        EXPECT_LT(pixelAt(*closed, kPatchX, kPatchY).g, 10);
        for (const double open : {0.5, 1.9, 3.5}) {
            const Pixel p = pixelAt(*f.frameAt(open), kPatchX, kPatchY);
            EXPECT_NEAR(p.r, kGrey, 6) << "at " << open;
            EXPECT_NEAR(p.g, kGrey, 6) << "at " << open;
        }
    }
}

// The water rings brighten the water below the artwork's centre at some time of their cycle.
TEST(TreePixelsTest, RingsAddLightOnTheirEllipse) {
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.variant);
        ScenePackage package;
        TreeFixture f;
        f.build(package.load(), test::variant(c.variant, c.metal));
        // Ring 0 has phase 0.5 at t = 2 (period 4): radius 0.54 × 64 points, flattened 0.3.
        const ImageRef frame = f.frameAt(2);
        const int cx = 160, cy = 270, r = static_cast<int>(0.54 * 64);
        EXPECT_GT(pixelAt(*frame, cx + r, cy).r, kGrey + 60);
        EXPECT_NEAR(pixelAt(*frame, cx, cy).r, kGrey, 4);  // the ring is hollow
    }
}

// Warm light adds amount × warm colour; cool light multiplies towards the cool colour.
TEST(TreePixelsTest, LightFollowsItsFormula) {
    for (const VariantCase& c : {kVariants[1], kVariants[2]}) {
        SCOPED_TRACE(c.variant);
        ScenePackage package;
        TreeFixture f;
        f.build(package.load(), test::variant(c.variant, c.metal));
        ASSERT_EQ(f.tree->lightLayers().size(), 2u);
        const Pixel warm = pixelAt(*f.frameAt(1), 600, 20);  // sin(2π / 4) = 1: warm peak
        EXPECT_NEAR(warm.r, kGrey + 0.02 * 255, 1);
        EXPECT_NEAR(warm.g, kGrey + 0.02 * 128, 1);
        EXPECT_NEAR(warm.b, kGrey, 1);
        const Pixel cool = pixelAt(*f.frameAt(3), 600, 20);  // cool peak
        EXPECT_NEAR(cool.r, kGrey * 0.98, 1);
        EXPECT_NEAR(cool.g, kGrey * (0.98 + 0.02 * 128 / 255.0), 1);
        EXPECT_NEAR(cool.b, kGrey, 1);
    }
}

// With a grid and blinks attached for good (a field scene under "local-light") the patch layer
// shows nothing between blinks and the whole patch while closed.
TEST(TreePixelsTest, PermanentGridBlinksLeaveNoGhost) {
    ScenePackage package;
    package.builder.document["zones"] = {test::opaqueFieldZone()};
    TreeFixture f;
    f.build(package.load(), test::variant("local-light"));
    ASSERT_EQ(f.tree->gridFPS(), 24);
    ASSERT_FALSE(f.tree->detachedBlinks());
    const Pixel magenta{255, 0, 255, 255};
    for (const double open : {0.0, 1.0, 3.5}) EXPECT_PIXEL(f.frameAt(open), kPatchX, kPatchY, magenta, 1) << open;
    EXPECT_PIXEL(f.frameAt(2.45), kPatchX, kPatchY, layertest::red, 1);
}

TEST(TreePixelsTest, StaticTreeShowsTheStill) {
    ScenePackage package;
    TreeFixture f;
    TreeOptions options;
    options.variant = "full";
    options.reduceMotion = true;
    f.build(package.load(), options);
    EXPECT_TRUE(f.tree->staticMode());
    const ImageRef still = V2LayerTree::stillImage(*f.theme, false, 640, 360, 1);
    const ImageRef frame = f.frameAt(2.45);
    ASSERT_EQ(frame->width(), still->width());
    EXPECT_PIXEL(frame, 10, 10, (Pixel{kGrey, kGrey, kGrey, 255}), 1);
    EXPECT_PIXEL(frame, kPatchX, kPatchY, (Pixel{kGrey, kGrey, kGrey, 255}), 1);
    EXPECT_PIXEL(still, kPatchX, kPatchY, (Pixel{kGrey, kGrey, kGrey, 255}), 1);
}

}  // namespace
}  // namespace zorvik

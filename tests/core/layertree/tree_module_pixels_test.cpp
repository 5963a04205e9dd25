// The simulated and sky modules of real packages drawn headless: every module returns to its
// first frame after the scene period, on the grid and keyframed, and a mirrored sprite stays
// mirrored while it breathes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/layertree/v2_diagnostics.h"
#include "module_scene.h"
#include "platform/graphics/png_encode.h"

namespace zorvik {
namespace {

using layertest::Pixel;
using layertest::pixelAt;
using test::keep;
using test::maxChannelDifference;
using test::kGrey;
using test::TreeFixture;

int differingPixels(const Image& a, const Image& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(a.row(y)[4 * x + c] - b.row(y)[4 * x + c]) > 8) {
                    ++n;
                    break;
                }
    return n;
}

constexpr double kModulePeriod = 8;

class TreeModulePixelsTest : public testing::Test {
protected:
    void SetUp() override { V2Diagnostics::resetAll(); }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

TEST_F(TreeModulePixelsTest, SkyModulesCloseTheirLoop) {
    for (const char* variant : {"grid24", "full"}) {
        SCOPED_TRACE(variant);
        test::SkyPackage package;
        TreeFixture f;
        f.build(package.load(), test::variant(variant));
        const ImageRef still = f.frameAt(0);
        for (const double t : {0.6, 1.7, 2.9}) {
            SCOPED_TRACE(t);
            const ImageRef first = f.frameAt(t);
            const ImageRef later = f.frameAt(t + kModulePeriod);
            EXPECT_LE(maxChannelDifference(*first, *later), 1);
            keep(*first, std::string("sky-") + variant + "-" + std::to_string(t) + ".png");
            // Something moves: the frame is not the frame of scene time 0.
            EXPECT_GT(differingPixels(*first, *still), 50);
        }
        // The shooting star is under way at 1.7 s (0.7 s into its 1.5 s) and gone at 2.9 s.
        const Pixel head = pixelAt(*f.frameAt(1.7), 64 + static_cast<int>(320 * 0.7 / 1.5),
                                   36 + static_cast<int>(72 * 0.7 / 1.5));
        EXPECT_GT(head.b, kGrey + 60);
    }
}

// The flipped sprite (red left half, green right half) shows green on its left and red on its
// right at every time, though its height breathes.
TEST_F(TreeModulePixelsTest, FlippedSpriteStaysMirroredWhileItsHeightMoves) {
    for (const char* variant : {"grid24", "full"}) {
        SCOPED_TRACE(variant);
        test::SkyPackage package;
        TreeFixture f;
        f.build(package.load(), test::variant(variant));
        // The sprite is 64 x 64 points, its bottom centre at (128, 180).
        int shortest = 1000, tallest = 0;
        for (const double t : {0.0, 1.0, 2.0, 3.0}) {
            SCOPED_TRACE(t);
            const ImageRef frame = f.frameAt(t);
            const Pixel left = pixelAt(*frame, 116, 170), right = pixelAt(*frame, 140, 170);
            EXPECT_GT(left.g, 200);
            EXPECT_LT(left.r, 60);
            EXPECT_GT(right.r, 200);
            EXPECT_LT(right.g, 60);
            int top = 180;
            while (top > 80 && pixelAt(*frame, 128, top - 1).r != pixelAt(*frame, 128, 60).r) --top;
            shortest = std::min(shortest, 180 - top);
            tallest = std::max(tallest, 180 - top);
        }
        EXPECT_GT(tallest - shortest, 6);
    }
}

// Fireflies, leaves, snow and smoke return to their first frame after the period.
TEST_F(TreeModulePixelsTest, AtmosphereClosesItsLoop) {
    for (const char* variant : {"grid24", "full"}) {
        SCOPED_TRACE(variant);
        const bool grid = std::string(variant) == "grid24";
        test::AtmospherePackage package(grid);
        TreeFixture f;
        f.build(package.load(), test::variant(variant));
        for (const double t : {0.5, 2.25}) {
            SCOPED_TRACE(t);
            const ImageRef first = f.frameAt(t);
            keep(*first, std::string("atmosphere-") + variant + "-" + std::to_string(t) + ".png");
            EXPECT_LE(maxChannelDifference(*first, *f.frameAt(t + kModulePeriod)), 1);
        }
    }
}

}  // namespace
}  // namespace zorvik

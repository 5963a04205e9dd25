#include "core/layertree/focus_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvik {
namespace {

void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

TEST(FocusGeometry, CropCentresOnTheFocusAndStaysInsideTheArtwork) {
    struct Case {
        Size viewport;
        Point focus;
        Rect crop;
    };
    const Size artwork{4000, 2000};
    const Case cases[] = {
        {{1000, 1000}, {0.5, 0.5}, {1000, 0, 2000, 2000}},
        {{1000, 1000}, {0.1, 0.5}, {0, 0, 2000, 2000}},    // pushed back from the left edge
        {{1000, 1000}, {0.95, 0.5}, {2000, 0, 2000, 2000}},  // pushed back from the right edge
        {{3000, 1000}, {0.5, 0.9}, {0, 2000 - 4000.0 / 3, 4000, 4000.0 / 3}},
        {{1000, 2000}, {0.5, 0.0}, {1500, 0, 1000, 2000}},  // taller viewport: full height
        {{1000, 2000}, {0.5, 1.0}, {1500, 0, 1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewport.width << "x" << c.viewport.height << " focus " << c.focus.x
                                        << "," << c.focus.y);
        expectRect(FocusGeometry::cropRect(artwork, c.viewport, c.focus), c.crop, 1e-6);
    }
}

TEST(FocusGeometry, ANaNFocusGivesTheTopLeftCrop) {
    const Rect crop = FocusGeometry::cropRect({4000, 2000}, {1000, 1000}, {NAN, NAN});
    EXPECT_EQ(crop.x, 0);
    EXPECT_EQ(crop.y, 0);
}

TEST(FocusGeometry, FrameScalesTheCropToTheViewportWidth) {
    expectRect(FocusGeometry::frame({4000, 2000}, {1000, 1000}, {0.5, 0.5}), {-500, 0, 2000, 1000});
    // 3000 × 1000 viewport: the full artwork width spans the view, shifted up by the crop's y.
    expectRect(FocusGeometry::frame({4000, 2000}, {3000, 1000}, {0.5, 0.9}), {0, -500, 3000, 1500}, 1e-6);
}

TEST(LegacyPlacement, FitAndFill) {
    expectRect(LegacyPlacement::aspectFit({2000, 1000}, {1000, 1000}), {0, 250, 1000, 500});
    // Fill of a 1000 × 2000 artwork in a 1000 × 1000 view, focus line at 0.25: y0 = 500 - 500 = 0.
    expectRect(LegacyPlacement::aspectFill({1000, 2000}, {1000, 1000}, 0.25), {0, 0, 1000, 2000});
    expectRect(LegacyPlacement::aspectFill({1000, 2000}, {1000, 1000}, 0.5), {0, -500, 1000, 2000});
    // The focus line cannot pull the artwork's bottom edge into view.
    expectRect(LegacyPlacement::aspectFill({1000, 2000}, {1000, 1000}, 1.0), {0, -1000, 1000, 2000});
    // A focus line near the top would leave a gap: the artwork stays at y = 0.
    expectRect(LegacyPlacement::aspectFill({1000, 2000}, {1000, 1000}, 0.0), {0, 0, 1000, 2000});
}

TEST(LegacyPlacement, FillExactlyAsHighAsTheViewGivesNegativeZero) {
    const Rect rect = LegacyPlacement::aspectFill({2000, 1000}, {1000, 1000}, 0.5);
    EXPECT_EQ(rect.y, 0);
    EXPECT_TRUE(std::signbit(rect.y));
    EXPECT_EQ(rect.x, -500);
}

TEST(LegacyPlacement, PointsPerDp) {
    EXPECT_DOUBLE_EQ(LegacyPlacement::phonePointsPerDp(1648), 4);
    const SceneNode desktop = SceneNode::decode(R"({"source":{"size":[3000,1500]},
        "dpReference":{"phoneBackground":[400,800],"window":[1200,800]},"focusV":0.5})");
    // m = max(1200/400, 800/800) = 3; (6000 / 3000) / 3.
    EXPECT_DOUBLE_EQ(LegacyPlacement::desktopPointsPerDp(desktop, 6000), 2.0 / 3);
    // Entries that are not numbers read as 1.
    const SceneNode sparse = SceneNode::decode(R"({"dpReference":{"phoneBackground":["x",2],"window":[4,"y"]}})");
    EXPECT_DOUBLE_EQ(LegacyPlacement::desktopPointsPerDp(sparse, 10), 10.0 / 4);
}

}  // namespace
}  // namespace zorvik

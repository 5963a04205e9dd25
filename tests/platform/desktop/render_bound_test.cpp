// How large a display is drawn: at its own pixels within the bound; a larger one at the largest
// scale that keeps within it, whatever size or scale a desktop announced; a scale that is
// nonsense brought within reason first. The bound is the masters' pixels where the desktop can
// stretch a frame over the display, and 8K where it cannot, so real monitors keep playing.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "platform/desktop/render_bound.h"

namespace zorvik::desktop {
namespace {

Screen screenOf(double width, double height, double scale, bool stretchable) {
    Screen screen;
    screen.stretchable = stretchable;
    screen.monitorName = "TEST-1";
    screen.backingScaleFactor = scale;
    screen.frame = {0, 0, width / scale, height / scale};
    screen.pixelFrame = {0, 0, width, height};
    return screen;
}

TEST(RenderBound, ADisplayIsDrawnAtItsOwnPixelsWithinTheBoundAndLowerBeyond) {
    const struct {
        const char* name;
        double width, height, scale;  // the display's own pixels and scale
        Size stretched;                // the pixels drawn for it where its desktop can stretch them
        Size unstretched;              // where it cannot
    } cases[] = {
        {"1080p", 1920, 1080, 1, {1920, 1080}, {1920, 1080}},
        {"4K at 2x, the masters' pixels", 3840, 2160, 2, {3840, 2160}, {3840, 2160}},
        {"a wall 8192 wide", 8192, 1000, 1, {8192, 1000}, {8192, 1000}},
        {"fractional 1366x768 at 1.25", 1366, 768, 1.25, {1366, 768}, {1366, 768}},
        {"4K and a little more", 3840, 2200, 1, {3804, 2179}, {3840, 2200}},
        {"5K at 2x", 5120, 2880, 2, {3840, 2160}, {5120, 2880}},
        {"8K, the largest monitor", 7680, 4320, 1, {3840, 2160}, {7680, 4320}},
        {"wider than 8192", 9000, 400, 1, {8192, 364}, {8192, 364}},
        {"taller than 8192 at 2x", 600, 10000, 2, {491, 8192}, {491, 8192}},
        {"16384 square", 16384, 16384, 1, {2880, 2880}, {5760, 5760}},
        {"20000 square", 20000, 20000, 1, {2880, 2880}, {5760, 5760}},
        {"16384 square at 2x", 16384, 16384, 2, {2880, 2880}, {5760, 5760}},
        {"the largest a size can be", INT32_MAX, INT32_MAX, 1, {2880, 2880}, {5760, 5760}},
    };
    for (const auto& c : cases)
        for (const bool stretchable : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (stretchable ? ", stretchable" : ", not stretchable"));
            const Screen screen = screenOf(c.width, c.height, c.scale, stretchable);
            const Size drawn = renderPixelsOf(screen);
            EXPECT_EQ(drawn, stretchable ? c.stretched : c.unstretched);
            EXPECT_LE(std::max(drawn.width, drawn.height), maxRenderSide);
            EXPECT_LE(drawn.width * drawn.height, maxPixelsFor(stretchable));
            EXPECT_EQ(exceedsRenderBound(screen), drawn != screen.pixelFrame.size());
            // The scale drawn at makes those pixels of the frame, and keeps its shape.
            const double scale = renderScaleOf(screen);
            EXPECT_LE(scale, c.scale);
            EXPECT_NEAR(screen.frame.width * scale, drawn.width, 1);
            EXPECT_NEAR(screen.frame.height * scale, drawn.height, 1);
        }
}

TEST(RenderBound, ASizeThatIsNoSizeKeepsItsScale) {
    for (const double side : {0.0, -640.0, std::numeric_limits<double>::quiet_NaN()}) {
        for (const bool stretchable : {true, false}) {
            EXPECT_EQ(renderScaleFor(side, 360, 2, stretchable), 2);
            EXPECT_EQ(renderScaleFor(640, side, 2, stretchable), 2);
        }
    }
}

TEST(RenderBound, NonsenseScalesAreBroughtWithinReason) {
    const struct {
        double announced, taken;
    } cases[] = {
        {1, 1},
        {1.5, 1.5},
        {0.5, 0.5},
        {4, 4},
        {0, 1},
        {-2, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
        {INT32_MAX, maxBackingScale},
        {1.0 / 120, minBackingScale},
    };
    for (const auto& c : cases) EXPECT_EQ(saneBackingScale(c.announced), c.taken) << c.announced;
}

}  // namespace
}  // namespace zorvik::desktop

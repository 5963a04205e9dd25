// The damage a Wayland surface commit sends: the repainted rectangles as a region of few boxes,
// every repainted pixel in it, and little else.

#include <gtest/gtest.h>

#include <pixman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/desktop/wayland/surface_damage.h"

namespace zorvik::desktop::wayland {
namespace {

// Which pixels of a width x height target the rectangles cover.
class Coverage {
public:
    Coverage(int width, int height, const std::vector<PixelRect>& rects) : covered_(width * height) {
        for (const PixelRect& r : rects)
            for (int y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y)
                for (int x = std::max(r.x0, 0); x < std::min(r.x1, width); ++x) covered_[y * width + x] = 1;
    }
    long long area() const { return std::count(covered_.begin(), covered_.end(), 1); }
    // Pixels this covers that `other` does not.
    long long outside(const Coverage& other) const {
        long long count = 0;
        for (std::size_t i = 0; i < covered_.size(); ++i) count += covered_[i] && !other.covered_[i];
        return count;
    }

private:
    std::vector<char> covered_;
};

bool overlapping(const std::vector<PixelRect>& boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].intersects(boxes[j])) return true;
    return false;
}

// How many boxes a compositor that keeps damage as a pixman region holds for these rectangles.
std::size_t regionBoxes(const std::vector<PixelRect>& rects) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const PixelRect& r : rects)
        pixman_region32_union_rect(&region, &region, r.x0, r.y0, static_cast<unsigned>(r.width()),
                                   static_cast<unsigned>(r.height()));
    const auto count = static_cast<std::size_t>(pixman_region32_n_rects(&region));
    pixman_region32_fini(&region);
    return count;
}

// One frame of the default theme at 1920x1080 as the CPU compositor repainted it: flowers and a
// bird stirring across the sky, the meadow band and a cluster of daisies, no sea this time.
const std::vector<PixelRect> kFlowerFrame = {
    {281, 204, 346, 231},    {453, 367, 494, 390},    {0, 879, 1920, 1080},    {1330, 390, 1371, 414},
    {709, 403, 750, 427},    {87, 345, 129, 370},     {1608, 862, 1705, 1080}, {964, 372, 1006, 394},
    {1301, 626, 1349, 671},  {1224, 693, 1293, 739},  {1319, 558, 1348, 587},  {1254, 639, 1308, 677},
    {1420, 720, 1467, 767},  {1368, 619, 1407, 668},  {1343, 509, 1366, 532},  {1252, 747, 1302, 797},
    {1254, 586, 1291, 625},  {1363, 734, 1411, 782},  {1332, 671, 1373, 712},  {1373, 680, 1442, 726},
};

struct Case {
    std::string name;
    std::vector<PixelRect> rects;
    std::size_t maxBoxes;
    bool exact;  // within the limit already: the same pixels, none added
};

TEST(WaylandSurfaceDamage, CoversEveryRepaintedPixelInFewBoxes) {
    const PixelRect screen{0, 0, 1920, 1080};
    const std::vector<Case> cases = {
        {"one band", {{0, 498, 1920, 868}}, kMaxSurfaceDamageBoxes, true},
        {"a sea band, a flower in it and birds above", {{0, 498, 1920, 868}, {84, 500, 125, 522}, {705, 398, 746, 424},
                                              {960, 373, 1002, 395}, {1326, 393, 1367, 414}},
         kMaxSurfaceDamageBoxes, true},
        {"overlapping glows", {{100, 100, 300, 300}, {200, 200, 400, 400}}, kMaxSurfaceDamageBoxes, true},
        {"a field of flowers", kFlowerFrame, kMaxSurfaceDamageBoxes, false},
        {"a field of flowers, at most four boxes", kFlowerFrame, 4, false},
        {"a field of flowers, one box", kFlowerFrame, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PixelRect> boxes = surfaceDamage(c.rects, screen, c.maxBoxes);
        EXPECT_LE(boxes.size(), c.maxBoxes);
        EXPECT_LE(regionBoxes(boxes), c.maxBoxes);
        EXPECT_FALSE(overlapping(boxes));
        const Coverage repainted(1920, 1080, c.rects), sent(1920, 1080, boxes);
        EXPECT_EQ(repainted.outside(sent), 0) << "repainted pixels the compositor is not told of";
        if (c.exact) {
            EXPECT_EQ(sent.outside(repainted), 0);
        }
    }
}

// The fault this mends: wlroots repaints a region of more than 20 boxes as its bounding box, here
// 1.68 million pixels for the 0.44 million that changed, cleared and composited again.
TEST(WaylandSurfaceDamage, AFieldOfSmallChangesCostsLittleMoreThanItsPixels) {
    const PixelRect screen{0, 0, 1920, 1080};
    ASSERT_GT(regionBoxes(kFlowerFrame), 20u);
    const std::vector<PixelRect> boxes = surfaceDamage(kFlowerFrame, screen);
    const Coverage repainted(1920, 1080, kFlowerFrame), sent(1920, 1080, boxes);
    PixelRect bounds;
    for (const PixelRect& r : kFlowerFrame) bounds = bounds.united(r);
    EXPECT_LT(sent.area(), repainted.area() * 11 / 10);
    EXPECT_LT(sent.area(), bounds.area() / 3);
    // Tighter limits cost more pixels, never fewer than were repainted.
    const Coverage four(1920, 1080, surfaceDamage(kFlowerFrame, screen, 4));
    EXPECT_GE(four.area(), sent.area());
    const std::vector<PixelRect> one = surfaceDamage(kFlowerFrame, screen, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], bounds);
}

TEST(WaylandSurfaceDamage, KeepsToTheBufferAndSendsNothingForNothing) {
    const PixelRect buffer{0, 0, 320, 240};
    EXPECT_TRUE(surfaceDamage({}, buffer).empty());
    EXPECT_TRUE(surfaceDamage({{400, 10, 500, 20}, {10, -30, 20, -5}, {50, 50, 50, 60}}, buffer).empty());
    EXPECT_EQ(surfaceDamage({{-10, -10, 30, 20}, {300, 200, 400, 300}}, buffer),
              (std::vector<PixelRect>{{0, 0, 30, 20}, {300, 200, 320, 240}}));
    EXPECT_EQ(surfaceDamage({{-100, -100, 1000, 1000}}, buffer), (std::vector<PixelRect>{buffer}));
}

}  // namespace
}  // namespace zorvik::desktop::wayland

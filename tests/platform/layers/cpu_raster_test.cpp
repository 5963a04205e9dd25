#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/layers/cpu/raster.h"
#include "platform/layers/render_tree.h"

namespace zorvik {
namespace {

// A clipped quad's coverage fills the run between its planes' fading edges at once: every byte
// still equals the product each pixel's own planes give, for planes at any angle, straight
// ones, planes that clip a row away entirely and ones that never reach it.
TEST(CpuRaster, ClipCoverageEqualsEachPixelsOwnPlanes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 300; ++trial) {
        ClipRegion clip;
        clip.planeCount = 1 + trial % 4;
        for (int i = 0; i < clip.planeCount; ++i) {
            const double angle = trial % 5 == 0 ? (i % 4) * M_PI / 2 : unit(random) * 2 * M_PI;
            const double a = std::cos(angle), b = std::sin(angle);
            const double px = 10 + unit(random) * 60, py = 10 + unit(random) * 40;
            clip.planes[i][0] = a, clip.planes[i][1] = b, clip.planes[i][2] = -(a * px + b * py);
        }
        const PixelRect box{int(unit(random) * 10), int(unit(random) * 10), 70 + int(unit(random) * 10),
                            50 + int(unit(random) * 10)};
        clip.bounds = box;
        const double alpha = trial % 3 == 0 ? 1.0 : unit(random);
        QuadSpans spans;
        ASSERT_TRUE(spans.compute({double(box.x0), double(box.y0), double(box.width()), double(box.height())},
                                  Transform3D{}, box));
        CoverageMask mask;
        mask.build(spans, clip, alpha, box);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                double v = alpha;
                for (int i = 0; i < clip.planeCount && v > 0; ++i) {
                    const double* p = clip.planes[i];
                    v *= std::clamp(p[0] * (x + 0.5) + p[1] * (y + 0.5) + p[2] + 0.5, 0.0, 1.0);
                }
                const int expected = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                const int got = mask.data()[(y - box.y0) * mask.stride() + (x - box.x0)];
                ASSERT_EQ(got, expected) << "trial " << trial << " at " << x << ", " << y;
            }
    }
}

}  // namespace
}  // namespace zorvik

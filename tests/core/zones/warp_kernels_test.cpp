// The warp row kernels against each pixel displaced and sampled on its own: the displacement in
// floats as the kernels form it, then the scalar fixed-point sampler, on every SIMD target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/pixels/pixel_image.h"
#include "base/pixels/simd_targets.h"
#include "core/zones/warp/v2_warp_kernels.h"

namespace zorvik::testing {
namespace {

// Pixel i of a row as the kernels define it: the mask in 0…1, the pixel's qx, the displacement
// in 1/256 texel (floored, kept within ±8e6), and the background there, opaque.
std::uint32_t displacedPixel(const V2WarpKernels::Row& row, const V2WarpKernels::Linear& warp, int i) {
    const float m = static_cast<float>(row.mask[i]) * (1.0f / 65535);
    const float qx = row.qx + static_cast<float>(row.start + i);
    const float dx = (warp.u + warp.ux * qx) * m, dy = (warp.v + warp.vx * qx) * m;
    const auto fixed = [](float d) { return static_cast<std::int32_t>(std::floor(std::min(std::max(d * 256.0f, -8.0e6f), 8.0e6f))); };
    const pixels::Bgra8View background{row.background, row.backgroundWidth, row.backgroundHeight, row.backgroundStride, 1};
    return pixels::sampleFixed(background, (row.sampleX + i) * 256 + fixed(dx), row.sampleY * 256 + fixed(dy)) | 0xFF000000u;
}

// A row's mask: runs of one value (full, clear, or any), a value coming back in later runs, and
// stretches where every pixel has its own, as over a cloud's feathered rim.
std::vector<std::uint16_t> maskRuns(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> length(1, 40), value(0, 65535), kind(0, 4);
    std::vector<std::uint16_t> mask;
    const std::uint16_t again = static_cast<std::uint16_t>(value(random));
    while (static_cast<int>(mask.size()) < count) {
        const int n = length(random);
        switch (kind(random)) {
        case 0: mask.insert(mask.end(), static_cast<std::size_t>(n), 65535); break;
        case 1: mask.insert(mask.end(), static_cast<std::size_t>(n), 0); break;
        case 2: mask.insert(mask.end(), static_cast<std::size_t>(n), again); break;
        case 3: mask.insert(mask.end(), static_cast<std::size_t>(n), static_cast<std::uint16_t>(value(random))); break;
        default:
            for (int i = 0; i < n; ++i) mask.push_back(static_cast<std::uint16_t>(value(random)));
        }
    }
    mask.resize(static_cast<std::size_t>(count));
    return mask;
}

struct WarpCase {
    const char* name;
    V2WarpKernels::Linear warp;
};

// Drifts by whole and by fractional texels (a run of one mask value moves as one), a breath
// (vertical only), turns (every pixel its own displacement), and a shift far beyond the image.
const WarpCase warpCases[] = {
    {"whole drift", {-3, 0, 2, 0}},
    {"whole drift left and up", {7, 0, -1, 0}},
    {"fractional drift", {-2.37f, 0, 1.61f, 0}},
    {"breath", {0, 0, -4.2f, 0}},
    {"no motion", {0, 0, 0, 0}},
    {"turn", {0.8f, -0.0021f, -1.3f, 0.0173f}},
    {"shift far beyond", {-3.0e5f, 0, 9.0e4f, 0}},
};

TEST(WarpKernels, ALinearRowIsEachPixelDisplacedAndSampledOnItsOwn) {
    const int width = 300, height = 23;
    std::mt19937 random(75);
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * height);
    for (auto& t : texels) t = static_cast<std::uint32_t>(random());
    std::uniform_int_distribution<int> columns(-12, width + 4), rows(-3, height + 2), counts(1, 150), starts(0, 9);
    std::uniform_real_distribution<float> pivot(-80.0f, 80.0f);
    for (const bool baseline : {false, true}) {
        pixels::forceBaselineSimd(baseline);
        for (const WarpCase& c : warpCases) {
            SCOPED_TRACE(std::string(c.name) + " on " + pixels::simdTargetName());
            for (int trial = 0; trial < 60; ++trial) {
                const int count = counts(random);
                const std::vector<std::uint16_t> mask = maskRuns(random, count);
                std::vector<std::uint32_t> out(static_cast<std::size_t>(count) + 2, 0x12345678u);
                V2WarpKernels::Row row;
                row.background = texels.data();
                row.backgroundWidth = width;
                row.backgroundHeight = height;
                row.backgroundStride = width;
                row.sampleX = columns(random);
                row.sampleY = rows(random);
                row.mask = mask.data();
                row.out = out.data() + 1;
                row.count = count;
                row.qx = std::round(pivot(random)) + 0.5f;
                row.qy = 0;
                row.start = starts(random);
                V2WarpKernels::linearRow(row, c.warp);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(out[static_cast<std::size_t>(i) + 1], displacedPixel(row, c.warp, i))
                        << "pixel " << i << " of " << count << " from " << row.sampleX << ", " << row.sampleY << ", mask " << mask[static_cast<std::size_t>(i)];
                EXPECT_EQ(out.front(), 0x12345678u);
                EXPECT_EQ(out.back(), 0x12345678u);
            }
        }
    }
    pixels::forceBaselineSimd(false);
}

}  // namespace
}  // namespace zorvik::testing

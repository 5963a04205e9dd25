// The water's row kernels in fixed point against the float forms they replace: the glint and
// flicker over every grey, the colour held (not wrapped) where they more than double it, and the
// finish's mix over the still, its tail and the still's exact bytes outside the water.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/pixels/simd_targets.h"
#include "core/zones/v2_water_kernels_cpu.h"

namespace zorvik::testing {
namespace water_kernels {

namespace k = V2WaterKernels;

constexpr int greys = 256;

// A still of three rows whose pixel x is grey x, a flow that displaces nothing, and the row
// buffers of row 1 over it: pixel x shades grey x.
struct GreyRow {
    std::vector<std::uint32_t> still = std::vector<std::uint32_t>(3 * greys + k::rowPadding);
    std::vector<float> flow = std::vector<float>(2 * (4 + k::rowPadding), 0.0f);
    std::vector<std::int16_t> coverage = std::vector<std::int16_t>(greys + k::rowPadding, k::q15One);
    std::vector<std::int16_t> glint = std::vector<std::int16_t>(greys + k::rowPadding);
    std::vector<std::int16_t> colour = std::vector<std::int16_t>(3 * (greys + k::rowPadding));
    std::vector<std::uint32_t> out = std::vector<std::uint32_t>(greys + 1, 0x5A5A5A5Au);
    k::Frame frame;
    k::Row row;

    GreyRow() {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < greys; ++x) still[y * greys + x] = 0xFF000000u | 0x010101u * static_cast<std::uint32_t>(x);
        frame.background = {still.data(), greys, 3, greys, 1};
        frame.flow = {flow.data(), 4, 1, 8, 2};
        frame.glint = glint.data();
        row.y = 1;
        row.count = greys;
        row.coverage = coverage.data();
        row.flow = flow.data();
        row.base = &still[greys];
        row.red = colour.data();
        row.green = row.red + greys + k::rowPadding;
        row.blue = row.green + greys + k::rowPadding;
        row.out = out.data();
    }
};

TEST(WaterKernels, GlintAndFlickerFollowTheirFloatRampsOverEveryGrey) {
    struct Case {
        float glint, glintThreshold, flicker, flickerThreshold;
    };
    // Gains of either sign, ramps at the ends of the range, and a threshold past 1 (a hard step).
    for (const Case& c : {Case{0.25f, 0.5f, 0.0f, 0.0f}, Case{0.16f, 0.74f, -0.4f, 0.3f}, Case{-0.2f, 0.0f, 0.12f, 0.55f},
                          Case{0.2f, 0.95f, 0.5f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << "glint " << c.glint << " over " << c.glintThreshold << ", flicker " << c.flicker
                                          << " over " << c.flickerThreshold);
        GreyRow g;
        std::fill(g.glint.begin(), g.glint.begin() + greys, k::q15(c.glint));
        g.frame.glintRamp = k::fixedRamp(c.glintThreshold, std::min(1.0f, c.glintThreshold + 0.12f));
        g.frame.flicker = k::q15(c.flicker);
        g.frame.flickerRamp = k::fixedRamp(c.flickerThreshold, std::min(1.0f, c.flickerThreshold + 0.15f));
        k::shade(g.frame, g.row);
        for (int x = 0; x < greys; ++x) {
            float v = static_cast<float>(x) / 255.0f;
            v *= 1.0f + c.glint * k::ramp(c.glintThreshold, std::min(1.0f, c.glintThreshold + 0.12f), v);
            v *= 1.0f + c.flicker * k::ramp(c.flickerThreshold, std::min(1.0f, c.flickerThreshold + 0.15f), v);
            // Within a tenth of a code (and 0.05 % beyond white), except where a hard step's edge
            // rounds to the other side.
            const float got = k::floatColour(g.row.red[x]) * 255.0f;
            if (!(g.frame.flickerRamp.step && std::abs(v - c.flickerThreshold) < 0.01f)) {
                EXPECT_NEAR(got, v * 255.0f, 0.1f + 0.0005f * v * 255.0f) << "grey " << x;
            }
            EXPECT_EQ(g.row.green[x], g.row.red[x]);
            EXPECT_EQ(g.row.blue[x], g.row.red[x]);
        }
    }
}

TEST(WaterKernels, AGainBeyondDoublingHoldsTheColourAtItsLimit) {
    GreyRow g;
    // A full glint and a full flicker over white: four times the colour, held at the most the
    // fixed point keeps, never wrapped to a dark value.
    std::fill(g.glint.begin(), g.glint.begin() + greys, k::q15(1.0f));
    g.frame.glintRamp = k::fixedRamp(0.0f, 0.12f);
    g.frame.flicker = k::q15(2.0f);
    g.frame.flickerRamp = k::fixedRamp(0.0f, 0.15f);
    k::shade(g.frame, g.row);
    for (int x = 1; x < greys; ++x) EXPECT_GE(g.row.red[x], g.row.red[x - 1]) << "grey " << x;
    EXPECT_EQ(g.row.red[greys - 1], 32767);
    g.frame.gain = k::q15(-0.5f);
    k::finish(g.frame, g.row);
    EXPECT_EQ(g.out[greys - 1], 0xFFFFFFFFu) << "twice white, halved, is still white";
}

TEST(WaterKernels, TheFinishMixesOverTheStillAndWritesOnlyItsPixels) {
    for (const bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "baseline" : pixels::simdTargetName());
        pixels::forceBaselineSimd(baseline);
        GreyRow g;
        // Coverage rising across the row from none to whole; a colour falling from white to
        // black; a light gain; and a row that ends inside a vector.
        const int count = greys - 3;
        g.row.count = count;
        for (int x = 0; x < greys; ++x) {
            g.coverage[x] = static_cast<std::int16_t>(std::min(k::q15One, x * 160));
            g.row.red[x] = g.row.green[x] = g.row.blue[x] = static_cast<std::int16_t>((255 - x) * 64);
        }
        g.row.green[250] = 32767;  // beyond white, under whole coverage: white
        g.frame.gain = k::q15(0.1f);
        k::finish(g.frame, g.row);
        pixels::forceBaselineSimd(false);
        for (int x = 0; x < count; ++x) {
            const float cover = static_cast<float>(g.coverage[x]) / k::q15One, base = static_cast<float>(x);
            const float lit = std::min(255.0f, static_cast<float>(255 - x) * 1.1f);
            const float expected = base + (lit - base) * cover;
            const std::uint32_t pixel = g.out[x];
            EXPECT_EQ(pixel >> 24, 0xFFu);
            EXPECT_NEAR(static_cast<float>(pixel & 0xFF), expected, 0.51f) << "pixel " << x;
            if (x != 250) {
                EXPECT_EQ((pixel >> 8) & 0xFF, pixel & 0xFF) << "pixel " << x;
            }
            if (g.coverage[x] == 0) {
                EXPECT_EQ(pixel, g.still[greys + x]) << "the still's own bytes";
            }
        }
        EXPECT_EQ((g.out[250] >> 8) & 0xFF, 255u);
        for (int x = count; x <= greys; ++x) EXPECT_EQ(g.out[x], 0x5A5A5A5Au) << "past the row, at " << x;
    }
}

}  // namespace water_kernels
}  // namespace zorvik::testing

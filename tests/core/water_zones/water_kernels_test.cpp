// The water's row kernels in fixed point against the float forms they replace: the glint and
// flicker over every grey, the colour held (not wrapped) where they more than double it, and the
// finish's mix over the still, its tail and the still's exact bytes outside the water.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/pixels/simd_targets.h"
#include "core/zones/water/v2_water_kernels_cpu.h"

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
    std::vector<float> columnX = std::vector<float>(greys + k::rowPadding);
    std::vector<std::int32_t> flowTexel = std::vector<std::int32_t>(k::flowPeriod + k::rowPadding);
    std::vector<float> flowWeight = std::vector<float>(k::flowPeriod + k::rowPadding);
    k::Frame frame;
    k::Row row;

    GreyRow() {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < greys; ++x) still[y * greys + x] = 0xFF000000u | 0x010101u * static_cast<std::uint32_t>(x);
        frame.background = {still.data(), greys, 3, greys, 1};
        frame.flow = {flow.data(), 4, 1, 8, 2};
        frame.glint = glint.data();
        k::columns(frame, greys, columnX.data(), flowTexel.data(), flowWeight.data());
        frame.columnX = columnX.data();
        frame.flowTexel = flowTexel.data();
        frame.flowWeight = flowWeight.data();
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

// The fixed-point glint and flicker written out a pixel at a time, every product and sum as the
// kernel's 16-bit lanes make it: what every pixel must come to, whichever vectors the kernel
// leaves alone.
struct FixedLight {
    static int product(int a, int b) { return (a * b + 0x4000) >> 15; }  // a Q15 product, rounded
    static int held(int v) { return std::clamp(v, -32768, 32767); }
    static int luma(int r, int g, int b) { return held(held(product(r, 6966) + product(g, 23436)) + product(b, 2366)); }
    static int ramp(const k::FixedRamp& ramp, int x) {
        if (ramp.step) return x < ramp.to ? 0 : k::q15One;
        const int distance = std::min(std::max(held(x - ramp.from), 0), ramp.to - ramp.from);
        const int t = std::min(held(distance * ramp.whole + product(distance, ramp.fraction)), k::q15One);
        const int t2 = product(t, t), t3 = product(t2, t);
        return held(t2 + 2 * (t2 - t3));
    }
    static void brighten(const k::FixedRamp& r, int gain, int& red, int& green, int& blue) {
        const int light = product(ramp(r, luma(red, green, blue)), gain);
        red = held(red + product(red, light));
        green = held(green + product(green, light));
        blue = held(blue + product(blue, light));
    }
};

// Vectors of pixels below a ramp are passed over: the pixels just above it, beside them, in
// greys and in colours whose largest channel is far above their luma, and every start of the
// row within a vector, come out as each pixel's own light makes them, on every target.
TEST(WaterKernels, PixelsJustAboveTheGlintOrFlickerAreLitWhereverTheirVectorsLie) {
    struct Case {
        const char* name;
        float glintThreshold, flickerThreshold;
        bool flicker;
    };
    const Case cases[] = {{"glint", 0.3f, 0, false}, {"glint at its start", 0.0f, 0, false},
                          {"glint as a hard step", 1.5f, 0, false}, {"flicker", 0, 0.45f, true},
                          {"flicker as a hard step", 0, 1.2f, true}};
    for (const bool baseline : {false, true}) {
        pixels::forceBaselineSimd(baseline);
        for (const Case& c : cases) {
            for (const bool colours : {false, true}) {
                for (int skip = 0; skip < 16; skip += 5) {
                    SCOPED_TRACE(::testing::Message() << c.name << (colours ? " in colours" : " in greys") << ", the row from "
                                                      << skip << " on " << (baseline ? "the baseline" : pixels::simdTargetName()));
                    GreyRow g;
                    const float threshold = c.flicker ? c.flickerThreshold : c.glintThreshold;
                    const int centre = std::clamp(static_cast<int>(std::lround(std::min(threshold, 1.0f) * 255)), 40, 215);
                    // Codes about the threshold a step apart; in colours one channel well above the
                    // others (a luma near the threshold, the largest channel far from it).
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < greys; ++x) {
                            const int grey = std::clamp(centre - 40 + (x * 80) / greys + (x % 3), 0, 255);
                            const auto p = static_cast<std::uint32_t>(grey);
                            const std::uint32_t blue = colours && x % 2 ? std::min(255u, p + 120) : p;
                            g.still[static_cast<std::size_t>(y) * greys + x] = 0xFF000000u | p << 16 | p << 8 | blue;
                        }
                    for (int x = 0; x < greys; ++x) g.glint[x] = k::q15(0.3f * std::sin(0.05f * static_cast<float>(x)) + 0.1f);
                    g.frame.glint = c.flicker ? nullptr : g.glint.data();
                    g.frame.glintRamp = k::fixedRamp(c.glintThreshold, std::min(1.0f, c.glintThreshold + 0.12f));
                    g.frame.flicker = c.flicker ? k::q15(0.4f) : std::int16_t{0};
                    g.frame.flickerRamp = k::fixedRamp(c.flickerThreshold, std::min(1.0f, c.flickerThreshold + 0.15f));
                    g.row.x0 = skip;
                    g.row.count = greys - skip;
                    g.row.coverage += skip;
                    g.row.base += skip;
                    k::shade(g.frame, g.row);
                    for (int x = skip; x < greys; ++x) {
                        const std::uint32_t p = g.still[greys + x];
                        int red = static_cast<int>((p >> 16) & 0xFF) * 64, green = static_cast<int>((p >> 8) & 0xFF) * 64,
                            blue = static_cast<int>(p & 0xFF) * 64;
                        if (!c.flicker) FixedLight::brighten(g.frame.glintRamp, g.glint[x], red, green, blue);
                        if (c.flicker) FixedLight::brighten(g.frame.flickerRamp, g.frame.flicker, red, green, blue);
                        const int i = x - skip;
                        ASSERT_EQ(g.row.red[i], red) << "column " << x;
                        ASSERT_EQ(g.row.green[i], green) << "column " << x;
                        ASSERT_EQ(g.row.blue[i], blue) << "column " << x;
                    }
                }
            }
        }
    }
    pixels::forceBaselineSimd(false);
}

// The sparse parts' light in the fixed point: rounded to nearest with ties to even, held at the
// 16-bit ends, NaN dark; at every half unit (the ties), just either side of them, and far out.
TEST(WaterKernels, AFloatColourRoundsToTheNearestUnitTiesToEvenAndIsHeld) {
    const auto expected = [](float value) {
        const float scaled = value * static_cast<float>(k::colourOne);
        return static_cast<std::int16_t>(std::clamp(std::nearbyint(scaled), -32768.0f, 32767.0f));
    };
    for (int half = -2 * 32770; half <= 2 * 32770; ++half) {
        const float scaled = static_cast<float>(half) / 2.0f;
        for (const float at : {scaled, std::nextafter(scaled, -1e9f), std::nextafter(scaled, 1e9f)}) {
            const float value = at / static_cast<float>(k::colourOne);
            ASSERT_EQ(k::fixedColour(value), expected(value)) << at;
        }
    }
    for (const float far : {3.0f, -3.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(k::fixedColour(far), expected(far)) << far;
    EXPECT_EQ(k::fixedColour(std::numeric_limits<float>::quiet_NaN()), 0);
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

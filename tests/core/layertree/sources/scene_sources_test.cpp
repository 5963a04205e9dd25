// Golden values come from tools/v2_golden_values.py, an independent implementation of the
// generators; rerun it to see where each number comes from.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/sha256.h"
#include "core/simulations/scene_noise.h"
#include "core/zones/water/v2_flow.h"
#include "core/layertree/v2_scene_grid.h"
#include "core/layertree/v2_tuning.h"

namespace zorvik {
namespace {

TEST(V2SceneGrid, ReportsEachSlotOnceAndAgainAfterReset) {
    V2SceneGrid grid(30);
    const double t = 123.0 / 30.0;
    ASSERT_LT(t * 30, 123.0);  // the product falls just short of the slot
    const auto first = grid.next(t);
    ASSERT_TRUE(first);
    EXPECT_EQ(grid.lastSlot, 123);
    EXPECT_DOUBLE_EQ(*first, 123.0 / 30.0);
    EXPECT_FALSE(grid.next(t));
    EXPECT_FALSE(grid.next(t + 0.03));  // still inside slot 123
    ASSERT_TRUE(grid.next(124.0 / 30.0));
    grid.reset();
    EXPECT_FALSE(grid.lastSlot);
    EXPECT_TRUE(grid.next(124.0 / 30.0));
}

TEST(V2SceneGrid, NegativeTimeFallsIntoNegativeSlot) {
    V2SceneGrid grid(30);
    const auto start = grid.next(-0.01);
    ASSERT_TRUE(start);
    EXPECT_EQ(grid.lastSlot, -1);
    EXPECT_DOUBLE_EQ(*start, -1.0 / 30.0);
}

TEST(V2SceneGrid, FrameIndexWrapsIntoTable) {
    struct Case {
        double time;
        std::int64_t index;
    };
    for (const Case c : {Case{0, 0}, Case{0.1, 3}, Case{-1.0 / 30, 3}, Case{4.0 / 30, 0}, Case{-5.0 / 30, 3}})
        EXPECT_EQ(V2SceneGrid::frameIndex(4, c.time, 30), c.index) << c.time;
    EXPECT_EQ(V2SceneGrid::frameIndex(1, 12.345, 24), 0);
}

TEST(V2Tuning, DefaultsEqualityAndProcessWideValue) {
    const V2Tuning defaults;
    EXPECT_EQ(defaults, (V2Tuning{1.0, 1.0, 1.0, true, true, true, false}));
    V2Tuning eco = defaults;
    eco.ecoCadence = true;
    EXPECT_NE(eco, defaults);
    EXPECT_EQ(V2Tuning::current(), defaults);
    EXPECT_EQ(&V2Tuning::current(), &V2Tuning::current());
}

TEST(SceneNoise, SeedZeroStartsOneStepIn) {
    SceneNoise noise(0);
    EXPECT_EQ(noise.state, 1442695040888963407ULL);
    noise.next();
    EXPECT_EQ(noise.state, 1442695040888963407ULL * SceneNoise::multiplier + SceneNoise::increment);
}

TEST(SceneNoise, MatchesReferenceSequences) {
    struct Golden {
        std::uint64_t seed;
        std::uint64_t states[4];
        double values[4];
        std::int64_t ints[8];
    };
    const Golden goldens[] = {
        {0,
         {1876011003808476466ULL, 11166244414315200793ULL, 7401132627792533940ULL, 7076646890315895283ULL},
         {0.01744127377517663, 0.48138531931551215, 0.35567404959643184, 0.104101962095616},
         {0, 4, 3, 1, 7, 1, 5, 7}},
        {1,
         {9396908728118811419ULL, 11960119808228829710ULL, 7062582979898595269ULL, 14673421054488193520ULL},
         {0.20415265584901904, 0.9900024527312787, 0.00651395359718523, 0.8173119316883046},
         {2, 9, 0, 8, 0, 9, 3, 4}},
        {42,
         {4159066171780167020ULL, 7615522811268512075ULL, 11628791489956661374ULL, 12546512532490043765ULL},
         {0.8593189036440195, 0.8433048035684111, 0.6909503752559647, 0.05891931408162797},
         {8, 8, 6, 0, 3, 7, 5, 6}},
        {18446744073709551615ULL,
         {12801857353207693129ULL, 10372369020401571876ULL, 7739682275686472611ULL, 17926616799853148662ULL},
         {0.8307299513059826, 0.9727681858997456, 0.7048341455956785, 0.39089205210757566},
         {8, 9, 7, 3, 5, 3, 7, 1}},
    };
    for (const auto& g : goldens) {
        SceneNoise noise(g.seed);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(noise.next(), g.values[i]) << "seed " << g.seed << " draw " << i;
            EXPECT_EQ(noise.state, g.states[i]) << "seed " << g.seed << " draw " << i;
        }
        SceneNoise ints(g.seed);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ints.nextInt(10), g.ints[i]) << "seed " << g.seed << " int " << i;
    }
}

// The state one step before a state whose drawn 24 bits are all ones.
std::uint64_t stateBeforeAllOnes() {
    std::uint64_t inverse = SceneNoise::multiplier;  // Newton's iteration for the inverse mod 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - SceneNoise::multiplier * inverse;
    const std::uint64_t target = 0xFFFFFFULL << 33;
    return (target - SceneNoise::increment) * inverse;
}

TEST(SceneNoise, AllOnesDrawIsExactlyOneAndFoldsIntoLastInteger) {
    SceneNoise noise(0);
    noise.state = stateBeforeAllOnes();
    EXPECT_EQ(noise.next(), 1.0);
    for (std::int64_t n : {1, 2, 7, 1000}) {
        noise.state = stateBeforeAllOnes();
        EXPECT_EQ(noise.nextInt(n), n - 1);
    }
}

float sampleAt(const Bytes& field, std::size_t index, int component) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | field[index * 8 + static_cast<std::size_t>(component) * 4 + b];
    return std::bit_cast<float>(bits);
}

TEST(V2Flow, MatchesReferenceFields) {
    struct Golden {
        int size;
        std::uint32_t seed;
        const char* sha256;
        std::size_t indices[4];
        float xy[4][2];
    };
    const Golden goldens[] = {
        {8, 0, "8affa2b61b2f3ddbf4734bd7fcde182cb7c8516d7cdbd1594c092440a2e9e417", {0, 1, 8, 63},
         {{0.5441439747810364f, 0.552727222442627f}, {0.288878858089447f, 0.7735080122947693f},
          {0.22330790758132935f, -0.39766979217529297f}, {-0.16455084085464478f, -0.5037471652030945f}}},
        {8, 1, "ed387af42b3c9b40b2a1ee74f9d61b25fb0ff849e1dc5e8b3bd64229da4af159", {0, 1, 8, 63},
         {{0.39346882700920105f, -0.3008725941181183f}, {0.44799375534057617f, 0.24538560211658478f},
          {0.061797238886356354f, -0.6287531852722168f}, {-0.23916161060333252f, -0.7343343496322632f}}},
        {16, 123456789, "3a49c0417c004262e922e3101316a1504fc12fd74250b2755218fce5a9bbee1a", {0, 1, 16, 255},
         {{0.7981899380683899f, -0.300516813993454f}, {0.8680844306945801f, -0.05892110988497734f},
          {0.6242662072181702f, -0.40924182534217834f}, {0.1020767018198967f, -0.6495839357376099f}}},
    };
    for (const auto& g : goldens) {
        const Bytes field = V2Flow::flowField(g.size, g.seed);
        ASSERT_EQ(field.size(), 8u * g.size * g.size);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(sampleAt(field, g.indices[k], 0), g.xy[k][0], 1e-6) << g.seed << " sample " << g.indices[k];
            EXPECT_NEAR(sampleAt(field, g.indices[k], 1), g.xy[k][1], 1e-6) << g.seed << " sample " << g.indices[k];
        }
        EXPECT_EQ(sha256HexOf(field), g.sha256) << "seed " << g.seed;
    }
    EXPECT_EQ(sha256HexOf(V2Flow::flowField(512, 1)),
              "b544c062fac2bb48237cf9ac7a0a8968229cd8a26c685484737bffcb72668874");
}

TEST(V2Flow, EdgeSizesDeterminismAndBounds) {
    EXPECT_TRUE(V2Flow::flowField(0, 5).empty());
    EXPECT_EQ(V2Flow::flowField(8, 5).size(), 512u);
    EXPECT_EQ(V2Flow::flowField(512, 9).size(), 2'097'152u);
    EXPECT_EQ(V2Flow::flowField(32, 77), V2Flow::flowField(32, 77));
    EXPECT_NE(V2Flow::flowField(8, 0), V2Flow::flowField(8, 1));
    const Bytes field = V2Flow::flowField(64, 3);
    for (std::size_t i = 0; i < 64 * 64; ++i)
        for (int c = 0; c < 2; ++c) ASSERT_LE(std::abs(sampleAt(field, i, c)), 0.9f + 1e-6f);
}

// Every term is a whole harmonic of the grid, so column n and row n repeat column 0 and row 0:
// the field tiles without a seam. Checked with the phases the reference script derives for seed 0.
TEST(V2Flow, FormulasWrapAtTheEdges) {
    const int n = 8;
    const Bytes field = V2Flow::flowField(n, 0);
    double phases[3];
    std::uint32_t x = 0;
    for (double& p : phases) {
        x = x * 1664525u + 1013904223u;
        const double f = static_cast<double>(x >> 8) / 16777216.0;
        p = (f + f) * std::numbers::pi;
    }
    auto evaluate = [&](double i, double j) {
        const double v = i * 2 * std::numbers::pi / n, u = j * 2 * std::numbers::pi / n;
        return std::pair(0.6 * std::sin(phases[0] + (2 * v + u)) + 0.3 * std::cos(phases[1] + (3 * u - v)),
                         0.3 * std::sin(phases[0] + (3 * v + u)) + 0.6 * std::cos(phases[2] + (2 * u - v)));
    };
    for (int k = 0; k < n; ++k) {
        const auto column = evaluate(k, n), row = evaluate(n, k);
        EXPECT_NEAR(column.first, sampleAt(field, static_cast<std::size_t>(k * n), 0), 1e-6);
        EXPECT_NEAR(column.second, sampleAt(field, static_cast<std::size_t>(k * n), 1), 1e-6);
        EXPECT_NEAR(row.first, sampleAt(field, static_cast<std::size_t>(k), 0), 1e-6);
        EXPECT_NEAR(row.second, sampleAt(field, static_cast<std::size_t>(k), 1), 1e-6);
    }
}

}  // namespace
}  // namespace zorvik

/*
 * Tests how a V2RainGlass is built from one window entry, and its static helpers. Defaults, the
 * rules for reading each key, and malformed input that leaves empty slot lists are covered. The
 * hash and noise streams are checked against fixed reference values. Further tests cover the split
 * of slots over panes by area, determinism under the seed, the gust curve, direction and glint
 * quantisation, and the cycle arithmetic of a slot. The helpers come from rain_glass_fixture.h.
 */
#include "core/simulations/v2_rain_glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "rain_glass_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::kHeight;
using test::kScenePeriod;
using test::kWidth;
using test::rainGlass;
using test::rainPane;
using test::rainWindow;
using Range = V2RainGlass::Range;

TEST(V2RainGlass, DefaultsOfAWindowWithOnlyTheRequiredKeys) {
    const V2RainGlass glass = rainGlass(rainWindow());
    // The default window has 2400 bead slots and 14 runner slots.
    EXPECT_EQ(glass.beadSlots.size(), 2400u);
    EXPECT_EQ(glass.runnerSlots.size(), 14u);
    EXPECT_EQ(glass.seed, 1u);
    EXPECT_EQ(glass.period, kScenePeriod);
    EXPECT_EQ(glass.alpha, 1);
    EXPECT_EQ(glass.trail, 2.5);
    EXPECT_EQ(glass.beadRadius, (Range{0.6, 3.2}));
    EXPECT_EQ(glass.runnerRadius, (Range{3.0, 4.8}));
    EXPECT_EQ(glass.speed, (Range{18, 60}));
    EXPECT_EQ(glass.light, (Point{500, 0}));
    EXPECT_DOUBLE_EQ(glass.reach, 600);
    EXPECT_EQ(glass.width, kWidth);
    EXPECT_EQ(glass.gustMinimum, 0.55);
    EXPECT_EQ(glass.gustCycles, (std::pair<double, double>{3, 5}));
    EXPECT_EQ(glass.highlight, 0xFFFFF1DCu);
    EXPECT_EQ(glass.lens, (std::array<std::uint32_t, 3>{0x8012111A, 0x66A06A5A, 0x7364608E}));
    ASSERT_EQ(glass.panes.size(), 1u);
    EXPECT_DOUBLE_EQ(glass.panes[0].x, 100);
    EXPECT_DOUBLE_EQ(glass.panes[0].y, 60);
    EXPECT_DOUBLE_EQ(glass.panes[0].width, 300);
    EXPECT_DOUBLE_EQ(glass.panes[0].height, 480);
    // Every bead slot fills the period with whole lives, so duration × lives equals the period,
    // and its offset lies in [0, duration).
    for (const auto& slot : glass.beadSlots) {
        ASSERT_GE(slot.lives, 1);
        EXPECT_DOUBLE_EQ(slot.duration * static_cast<double>(slot.lives), glass.period);
        EXPECT_GE(slot.offset, 0);
        EXPECT_LT(slot.offset, slot.duration);
    }
}

TEST(V2RainGlass, ReadsKeysAsTheirRulesSay) {
    struct Case {
        const char* name;
        json change;
        std::function<void(const V2RainGlass&)> check;
    };
    // Each case merges one change into the default window. A range with only max starts at 0, a
    // non-object range reads as {0, 0}, and a null keeps the default. Gust cycles keep only
    // numbers and need exactly two. Colours truncate to 32 bits. Pane edges are sorted, and a
    // non-object pane becomes an empty Rect. Light and reach are fractions of the artwork.
    const std::vector<Case> cases = {
        {"range with only max starts at 0", {{"beadRadiusDp", {{"max", 2}}}},
         [](const V2RainGlass& g) { EXPECT_EQ(g.beadRadius, (Range{0, 2})); }},
        {"range that is not an object", {{"speedDp", 7}}, [](const V2RainGlass& g) { EXPECT_EQ(g.speed, (Range{0, 0})); }},
        {"null range keeps the default", {{"runnerRadiusDp", nullptr}},
         [](const V2RainGlass& g) { EXPECT_EQ(g.runnerRadius, (Range{3.0, 4.8})); }},
        {"cycles skip other kinds", {{"gust", {{"cycles", {2, "x", 7}}}}},
         [](const V2RainGlass& g) { EXPECT_EQ(g.gustCycles, (std::pair<double, double>{2, 7})); }},
        {"three cycles are not two", {{"gust", {{"cycles", {2, 3, 4}}}}},
         [](const V2RainGlass& g) { EXPECT_EQ(g.gustCycles, (std::pair<double, double>{3, 5})); }},
        {"gust minimum", {{"gust", {{"minimum", 0.2}}}}, [](const V2RainGlass& g) { EXPECT_EQ(g.gustMinimum, 0.2); }},
        {"colours keep their low 32 bits", {{"highlightColor", 0x1FF00FF00}, {"lens", {{"middle", 5}}}},
         [](const V2RainGlass& g) {
             EXPECT_EQ(g.highlight, 0xFF00FF00u);
             EXPECT_EQ(g.lens, (std::array<std::uint32_t, 3>{0x8012111A, 5, 0x7364608E}));
         }},
        {"pane edges in either order, a non-object pane is empty",
         {{"panes", {rainPane(0.5, 0.9, 0.2, 0.5), 3}}},
         [](const V2RainGlass& g) {
             ASSERT_EQ(g.panes.size(), 2u);
             EXPECT_DOUBLE_EQ(g.panes[0].x, 500);
             EXPECT_DOUBLE_EQ(g.panes[0].y, 540);
             EXPECT_DOUBLE_EQ(g.panes[0].width, 300);
             EXPECT_DOUBLE_EQ(g.panes[0].height, 240);
             EXPECT_EQ(g.panes[1], Rect{});
         }},
        {"light and reach in artwork fractions", {{"light", {{"u", -1}, {"v", 2}, {"reach", 0.05}}}},
         [](const V2RainGlass& g) {
             // u and v may lie outside 0..1; reach is a fraction of the 1000 dp width, so 0.05
             // gives 50.
             EXPECT_EQ(g.light, (Point{-1000, 1200}));
             EXPECT_DOUBLE_EQ(g.reach, 50);
         }},
        {"counts, period and seconds", {{"beads", 10}, {"runners", 3}, {"period", 60}, {"seed", 4294967295.0}},
         [](const V2RainGlass& g) {
             EXPECT_EQ(g.beadSlots.size(), 10u);
             EXPECT_EQ(g.runnerSlots.size(), 3u);
             EXPECT_EQ(g.period, 60);
             // The largest 32-bit seed, given as a double, reads back exactly.
             EXPECT_EQ(g.seed, 4294967295u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json entry = rainWindow();
        entry.update(c.change);
        c.check(rainGlass(entry));
    }
}

// Entries the manifest reader refuses still build, without the slots they cannot have.
TEST(V2RainGlass, InputTheReaderRefusesGivesNoSlotsRatherThanUndefinedBehaviour) {
    struct Case {
        const char* name;
        json change;
        std::size_t beads, runners;
    };
    // Each case names which slot lists survive. Rules for beads alone (bead radii, bead seconds)
    // empty only the bead slots, and rules for runners alone (speeds, runner radii) only the
    // runner slots. Counts, seed, panes and period empty both, and a huge colour empties neither.
    const std::vector<Case> cases = {
        {"negative counts", {{"beads", -5}, {"runners", -1}}, 0, 0},
        {"counts beyond any window", {{"beads", 1e30}, {"runners", 1e300}}, 0, 0},
        {"negative seed", {{"seed", -1}}, 0, 0},
        {"seed beyond 64 bits", {{"seed", 1e20}}, 0, 0},
        {"reversed bead radii", {{"beadRadiusDp", {{"min", 3}, {"max", 1}}}}, 0, 14},
        {"reversed speeds", {{"speedDp", {{"min", 30}, {"max", 1}}}}, 2400, 0},
        {"no panes", {{"panes", json::array()}}, 0, 0},
        {"panes not an array", {{"panes", 1}}, 0, 0},
        {"zero period", {{"period", 0}}, 0, 0},
        {"zero bead seconds", {{"beadSeconds", 0}}, 0, 14},
        {"reversed runner radii", {{"runnerRadiusDp", {{"min", 5}, {"max", 4}}}}, 2400, 0},
        {"huge colour", {{"highlightColor", -1e300}}, 2400, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json entry = rainWindow();
        entry.update(c.change);
        const V2RainGlass glass = rainGlass(entry);
        EXPECT_EQ(glass.beadSlots.size(), c.beads);
        EXPECT_EQ(glass.runnerSlots.size(), c.runners);
        // Whatever slots remain are drawable.
        const auto frame = test::rainFrame(glass, 17.5);
        EXPECT_EQ(frame.beads.size(), c.beads);
    }
    // A non-finite count from a node built in code.
    SceneNode::Object entry = SceneNode::decode(rainWindow().dump()).objectValue();
    entry["beads"] = SceneNode(std::numeric_limits<double>::quiet_NaN());
    entry["runners"] = SceneNode(std::numeric_limits<double>::infinity());
    const V2RainGlass glass(SceneNode(entry), kWidth, kHeight, kScenePeriod);
    EXPECT_TRUE(glass.beadSlots.empty());
    EXPECT_TRUE(glass.runnerSlots.empty());
}

// Values from tools/v2_golden_values.py, an independent implementation of the generator.
TEST(V2RainGlass, HashStreamsAndGustPhasesMatchTheReference) {
    struct Case {
        std::uint64_t seed, salt, slot, cycle, hash;
        std::array<double, 3> draws;
    };
    const std::vector<Case> cases = {
        {1, 1, 0, 0, 1218913917443486504ULL, {0.5840870704933318, 0.7298638569492213, 0.6412602664740599}},
        {1, 4, 3, 17, 5299952819577990329ULL, {0.21177171648811488, 0.6888115531467891, 0.47984762313097573}},
        {42, 2, 2399, 5, 11181554688633983709ULL, {0.7960631519698549, 0.1913118679490068, 0.6246523065832645}},
        {4294967295ULL, 3, 63, 0, 3143087505799462022ULL,
         {0.18285470286197802, 0.046210778219898496, 0.44816225499367757}},
    };
    for (const auto& c : cases) {
        // hash mixes seed, salt, slot and cycle into one 64-bit state, and Noise started from it
        // gives a stream of doubles. Exact equality, not a tolerance, makes any change in the
        // arithmetic show.
        const std::uint64_t state = V2RainGlass::hash(c.seed, c.salt, c.slot, c.cycle);
        EXPECT_EQ(state, c.hash);
        V2RainGlass::Noise noise{state};
        for (const double expected : c.draws) EXPECT_EQ(noise.next(), expected);
    }
    struct Phases {
        double seed, a, b;
    };
    // The two gust phases depend on the seed alone and are compared exactly.
    for (const auto& p : {Phases{0, 5.550005491840885, 2.7113703706918337}, Phases{1, 4.710807134184509, 2.339816883124689},
                          Phases{42, 3.7455253368160313, 1.0076054471395397}}) {
        json entry = rainWindow();
        entry["seed"] = p.seed;
        const V2RainGlass glass = rainGlass(entry);
        EXPECT_EQ(glass.gustPhases.first, p.a);
        EXPECT_EQ(glass.gustPhases.second, p.b);
    }
}

TEST(V2RainGlass, SlotsFollowPaneAreasNotPaneOrder) {
    json entry = rainWindow();
    // A sliver first, then a pane 99 times its area.
    entry["panes"] = {rainPane(0.0, 0.0, 0.01, 0.1), rainPane(0.1, 0.1, 0.2, 1.0)};
    const V2RainGlass glass = rainGlass(entry);
    ASSERT_EQ(glass.beadsByPane.size(), 2u);
    // Slots follow area, so the large pane takes nearly all 2400 beads whatever its position in
    // the list.
    EXPECT_GT(glass.beadsByPane[1].size(), 2300u);
    EXPECT_LT(glass.beadsByPane[0].size(), 100u);
    EXPECT_EQ(glass.beadsByPane[0].size() + glass.beadsByPane[1].size(), 2400u);
    for (std::size_t p = 0; p < 2; ++p) {
        // Each pane's slot list ascends, and every slot in it names that pane.
        EXPECT_TRUE(std::is_sorted(glass.beadsByPane[p].begin(), glass.beadsByPane[p].end()));
        for (const int i : glass.beadsByPane[p]) EXPECT_EQ(glass.beadSlots[static_cast<std::size_t>(i)].pane, int(p));
        for (const int r : glass.runnersByPane[p]) EXPECT_EQ(glass.runnerSlots[static_cast<std::size_t>(r)].pane, int(p));
    }
}

TEST(V2RainGlass, SameSeedAndPanesGiveTheSameSlotsAndLives) {
    json other = rainWindow();
    other["alpha"] = 0.5;  // not part of the randomness
    const V2RainGlass a = rainGlass(rainWindow()), b = rainGlass(other);
    EXPECT_EQ(a.beadSlots, b.beadSlots);
    EXPECT_EQ(a.runnerSlots, b.runnerSlots);
    // Lives drawn from identical slots match too, as the alpha change leaves the randomness alone.
    for (int r = 0; r < 14; ++r) EXPECT_EQ(a.storedLife(r, 3), b.storedLife(r, 3));
    json reseeded = rainWindow();
    reseeded["seed"] = 2;
    // A different seed changes the runner slots.
    EXPECT_NE(rainGlass(reseeded).runnerSlots, a.runnerSlots);
}

TEST(V2RainGlass, GustStaysInItsRangeAndRepeatsWithThePeriod) {
    const V2RainGlass glass = rainGlass(rainWindow());
    double low = 1, high = 0;
    for (double t = -200; t < 200; t += 0.37) {
        const double g = glass.gust(t);
        low = std::min(low, g);
        high = std::max(high, g);
        // The gust repeats with the period, checked at samples every 0.37 s over 400 s.
        EXPECT_NEAR(g, glass.gust(t + glass.period), 1e-9);
    }
    // Gust stays in [minimum, 1] and comes near both ends.
    EXPECT_GE(low, 0.55);
    EXPECT_LE(high, 1.0);
    EXPECT_LT(low, 0.7);  // the calm phases are reached
    EXPECT_GT(high, 0.9);

    json still = rainWindow();
    // A minimum of 1 pins the gust at full, and then every sampled bead and every runner life is
    // active.
    still["gust"] = {{"minimum", 1}};
    const V2RainGlass full = rainGlass(still);
    for (double t = 0; t < 120; t += 1.3) EXPECT_DOUBLE_EQ(full.gust(t), 1);
    for (int i = 0; i < 2400; i += 7) EXPECT_TRUE(full.bead(i, 0).active);
    for (int r = 0; r < 14; ++r)
        for (std::int64_t k = 0; k < full.runnerSlots[static_cast<std::size_t>(r)].lives; ++k)
            EXPECT_TRUE(full.storedLife(r, k).active);
}

TEST(V2RainGlass, DirectionTowardsTheLightAndGlintLevels) {
    const V2RainGlass glass = rainGlass(rainWindow());  // light at (500, 0)
    struct Case {
        double x, y;
        int direction;
    };
    // y grows downwards, so a light above a point is at −90° = 18/24 of a turn.
    for (const auto& c : {Case{500, 100, 18}, Case{400, 0, 0}, Case{600, 0, 12}, Case{400, 100, 21},
                          Case{600, 100, 15}, Case{500, -100, 6}}) {
        // Directions come in 24 steps of 15°, measured from the point to the light: light straight
        // right is 0, left is 12, up-right at −45° is 21.
        EXPECT_EQ(glass.direction(c.x, c.y), c.direction) << c.x << "," << c.y;
    }
    struct Level {
        double glint;
        int level;
    };
    // Level 0 runs below 0.25, 0.6 falls in level 2, and 0.75 and above give 3. Out-of-range
    // values clamp, and NaN gives 0.
    for (const auto& l : {Level{-1, 0}, Level{0, 0}, Level{0.24, 0}, Level{0.25, 1}, Level{0.6, 2}, Level{0.75, 3},
                          Level{5, 3}, Level{std::numeric_limits<double>::quiet_NaN(), 0}})
        EXPECT_EQ(V2RainGlass::glintLevel(l.glint), l.level) << l.glint;
}

TEST(V2RainGlass, CyclesAndLocalTimes) {
    // The slot has 4 lives of 30 s each, shifted by 10 s, so cycle = floor((t + 10) / 30). For t =
    // −10.5 this gives floor(−0.5 / 30) = −1, with local time −10.5 + 10 + 30 = 29.5.
    const V2RainGlass::Slot slot{0, 4, 30, 10};
    struct Case {
        double t;
        std::int64_t cycle;
        double local;
    };
    for (const auto& c : {Case{0, 0, 10}, Case{19.5, 0, 29.5}, Case{20, 1, 0}, Case{-10, 0, 0}, Case{-10.5, -1, 29.5},
                          Case{110, 4, 0}}) {
        EXPECT_EQ(V2RainGlass::cycle(slot, c.t), c.cycle) << c.t;
        EXPECT_NEAR(V2RainGlass::localTime(slot, c.t, c.cycle), c.local, 1e-12) << c.t;
    }
    // A life number is the cycle modulo the 4 lives, kept non-negative: −1 gives 3 and 9 gives 1.
    EXPECT_EQ(V2RainGlass::lifeNumber(slot, -1), 3);
    EXPECT_EQ(V2RainGlass::lifeNumber(slot, 9), 1);
}

}  // namespace
}  // namespace zorvik

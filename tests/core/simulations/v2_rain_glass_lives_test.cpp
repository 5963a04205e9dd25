/*
 * Tests the runner lives that a V2RainGlass makes for each runner slot. They check each life's
 * shape, the travel curve from time to distance down the pane, its inverse, the side offset
 * sampled every step, and how cycles wrap onto lives. eagerLives builds every life through life(),
 * and the lazy tests compare storedLife and runnerLife against that list. This shows that cached
 * lives equal fresh ones whatever order they are asked for in. The last test renders a day-long
 * glass and checks that heldLives stays bounded while frames are drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/simulations/v2_rain_glass.h"
#include "rain_glass_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::rainGlass;
using test::rainWindow;
using Life = V2RainGlass::Life;

// Every life of every slot, as construction once made them.
std::vector<std::vector<Life>> eagerLives(const V2RainGlass& glass) {
    // One vector per runner slot, filled with lives 0 to lives−1 in order, so index k holds life
    // number k; the lazy test below indexes it with lifeNumber.
    std::vector<std::vector<Life>> lives(glass.runnerSlots.size());
    for (std::size_t r = 0; r < lives.size(); ++r)
        for (std::int64_t k = 0; k < glass.runnerSlots[r].lives; ++k) lives[r].push_back(glass.life(int(r), k));
    return lives;
}

TEST(V2RainGlassLives, LivesAreWellFormed) {
    const V2RainGlass glass = rainGlass(rainWindow());
    for (const auto& lives : eagerLives(glass)) {
        for (const Life& life : lives) {
            // life.pane indexes glass.panes, and the start x must leave at least one radius of
            // glass on each side of the drop.
            const Rect pane = glass.panes[std::size_t(life.pane)];
            // A life is one to four moves; more than one means it pauses between them.
            ASSERT_GE(life.moves.size(), 1u);
            ASSERT_LE(life.moves.size(), 4u);
            EXPECT_GE(life.radius, glass.runnerRadius.lower);
            EXPECT_LE(life.radius, glass.runnerRadius.upper);
            EXPECT_GE(life.x0, pane.minX() + life.radius);
            EXPECT_LE(life.x0, pane.maxX() - life.radius);
            // The run goes 1.3 radii past the pane's bottom edge, so the drop leaves the glass
            // entirely before exit.
            EXPECT_NEAR(life.y0 + life.distance, pane.maxY() + 1.3 * life.radius, 1e-9);
            EXPECT_LE(life.appear, life.release);
            EXPECT_LT(life.release, life.exit);
            EXPECT_EQ(life.moves.back().t1, life.exit);
            EXPECT_TRUE(life.moves.back().last);
            // The run, its last trail's drying and the slack fit the life.
            EXPECT_LE(life.exit, std::max(life.end - 3.3 * glass.trail, life.release + 0.6) + 1e-6);
            // xs holds one side-offset sample per step of the run plus three extra; a distance of
            // 100 with a step of 8 gives ceil(12.5) + 3 = 16 samples.
            EXPECT_EQ(life.xs.size(), std::size_t(std::ceil(life.distance / life.step)) + 3);
            // A life from life() always carries ten residues and no passes.
            EXPECT_EQ(life.residues.size(), 10u);
            EXPECT_TRUE(life.passes.empty());
            // Moves chain end to start: each begins at the distance where the previous one ended,
            // so pauses add no distance.
            for (std::size_t i = 0; i + 1 < life.moves.size(); ++i)
                EXPECT_NEAR(life.moves[i].s0 + life.moves[i].length, life.moves[i + 1].s0, 1e-9);
        }
    }
}

// Samples the run finely: the distance never jumps, never goes back, rests in the pauses, and
// reaches the full run exactly at exit.
TEST(V2RainGlassLives, TravelIsContinuousAcrossEasesCruisesAndPauses) {
    const V2RainGlass glass = rainGlass(rainWindow());
    int checked = 0;
    for (int r = 0; r < 14; ++r) {
        const Life& life = glass.storedLife(r, 0);
        // The 4 adds room above the speed scaled by the two warp factors, so only a real jump
        // fails.
        const double fastest = 1.3 * 1.4 * life.moves.front().speed * 4;  // speed × the warp's largest rate, with room
        double previous = 0;
        const double dt = 1e-3;
        // Sweeps from release to 0.2 s past exit in 1 ms steps, so the clamped tail after exit is
        // covered too.
        for (double t = life.release; t < life.exit + 0.2; t += dt) {
            const auto [s, v] = life.travel(t);
            // Distance never decreases between samples, allowing only rounding.
            ASSERT_GE(s, previous - 1e-9) << t;
            ASSERT_LE(s - previous, fastest * dt + 1e-6) << "jump at " << t;
            previous = s;
            for (std::size_t i = 0; i + 1 < life.moves.size(); ++i)
                if (t > life.moves[i].t1 + 1e-9 && t < life.moves[i + 1].t0 - 1e-9) {
                    EXPECT_EQ(v, 0);
                    EXPECT_NEAR(s, life.moves[i + 1].s0, 1e-6);
                }
        }
        // travel clamps outside the run: (0, 0) before release and (distance, 0) after exit.
        EXPECT_EQ(life.travel(life.release - 1), (std::pair<double, double>{0, 0}));
        EXPECT_EQ(life.travel(life.exit + 1), (std::pair<double, double>{life.distance, 0}));
        EXPECT_NEAR(life.travel(life.exit - 1e-9).first, life.distance, 1e-3);
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

TEST(V2RainGlassLives, TimeAtADistanceInvertsTravel) {
    const V2RainGlass glass = rainGlass(rainWindow());
    for (int r = 0; r < 14; ++r) {
        const Life& life = glass.storedLife(r, 1);
        // time clamps its argument: zero or negative distance gives release, and anything past the
        // run gives exit.
        EXPECT_EQ(life.time(0), life.release);
        EXPECT_EQ(life.time(-5), life.release);
        EXPECT_EQ(life.time(life.distance + 1), life.exit);
        EXPECT_NEAR(life.time(life.distance), life.exit, 1e-6);
        // About 37 evenly spaced distances from 0.5, each sent through time and back through
        // travel.
        for (double d = 0.5; d < life.distance; d += life.distance / 37) {
            const double t = life.time(d);
            EXPECT_NEAR(life.travel(t).first, d, 1e-6) << d;
        }
    }
}

TEST(V2RainGlassLives, AZeroStopLifeCruisesToItsEndAndShedsNineResidues) {
    json entry = rainWindow();
    // Sixty-four slots give enough lives that at least one without any pause turns up; the final
    // check fails otherwise.
    entry["runners"] = 64;
    const V2RainGlass glass = rainGlass(entry);
    bool found = false;
    for (int r = 0; r < 64 && !found; ++r) {
        for (std::int64_t k = 0; k < glass.runnerSlots[std::size_t(r)].lives && !found; ++k) {
            const Life life = glass.life(r, k).withTimeline();
            // Only single-move lives, which cruise from release to exit with no pause, are
            // examined.
            if (life.moves.size() != 1) continue;
            found = true;
            EXPECT_TRUE(life.moves[0].last);
            EXPECT_NEAR(life.time(life.distance), life.exit, 1e-6);
            EXPECT_NEAR(life.travel(life.exit - 1e-6).first, life.distance, 1e-3);
            const double R = life.radius;
            EXPECT_DOUBLE_EQ(life.residues[0].s, -0.2 * R);  // where it sat
            for (std::size_t j = 1; j < 10; ++j) {
                EXPECT_GT(life.residues[j].s, life.residues[j - 1].s);  // shed along the way
                EXPECT_LE(life.residues[j].s, life.distance - 1.3 * R);
            }
            for (const auto& residue : life.residues) {
                EXPECT_LE(residue.appear, life.exit);
                EXPECT_LE(residue.end, life.end);
                // Each residue dries, then fades, so its end is its dry time plus its fade.
                EXPECT_NEAR(residue.end - residue.fade, residue.dry, 1e-9);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST(V2RainGlassLives, SideOffsetBeforeTheStartAndPastTheEnd) {
    const V2RainGlass glass = rainGlass(rainWindow());
    const Life& life = glass.storedLife(0, 0);
    const auto& xs = life.xs;
    // sideOffset returns the offset and its slope, and before the start it holds the first sample.
    EXPECT_EQ(life.sideOffset(-3).first, xs[0]);
    EXPECT_EQ(life.sideOffset(0).first, xs[0]);
    // Between samples it interpolates linearly: 2.5 steps lies halfway between samples 2 and 3.
    EXPECT_NEAR(life.sideOffset(2.5 * life.step).first, (xs[2] + xs[3]) / 2, 1e-9);
    const std::size_t n = xs.size();
    const double slope = (xs[n - 1] - xs[n - 2]) / life.step;
    // The last sample sits at (n−1)·step, so (n+1)·step is two steps past it; beyond the end the
    // last segment's slope carries on.
    const double beyond = (static_cast<double>(n) + 1) * life.step;
    EXPECT_NEAR(life.sideOffset(beyond).first, xs[n - 1] + 2 * life.step * slope, 1e-9);
    EXPECT_NEAR(life.sideOffset(beyond).second, slope, 1e-12);
}

TEST(V2RainGlassLives, CyclesRepeatWithTheLivesOfASlot) {
    const V2RainGlass glass = rainGlass(rainWindow());
    for (int r = 0; r < 14; ++r) {
        const std::int64_t lives = glass.runnerSlots[std::size_t(r)].lives;
        // Cycles wrap onto lives modulo the count, negatives included: cycle −1 is the last life
        // and −2·lives is life 0.
        EXPECT_EQ(glass.storedLife(r, -1), glass.life(r, lives - 1));
        EXPECT_EQ(glass.storedLife(r, lives + 5), glass.life(r, 5 % lives));
        EXPECT_EQ(glass.storedLife(r, -2 * lives), glass.life(r, 0));
    }
}

// Lives are made when first needed; whatever the order of the requests, each equals the life
// an eager construction would have made.
TEST(V2RainGlassLives, LazilyMadeLivesEqualEagerOnes) {
    json entry = rainWindow();
    // A short period and six runners give each slot few lives, so 400 random cycles from −40 to 40
    // revisit them many times in scattered order.
    entry["period"] = 60;
    entry["runnerSeconds"] = 12;
    entry["beadSeconds"] = 5;
    entry["runners"] = 6;
    const V2RainGlass glass = rainGlass(entry);
    const auto eager = eagerLives(glass);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> cycles(-40, 40);
    for (int i = 0; i < 400; ++i) {
        const int r = int(random() % 6);
        const std::int64_t c = cycles(random);
        ASSERT_EQ(glass.storedLife(r, c), eager[std::size_t(r)][std::size_t(V2RainGlass::lifeNumber(glass.runnerSlots[std::size_t(r)], c))]);
        // Bead drops are interleaved because they read the same caches, so a cache filled through
        // one path must still serve the other.
        glass.beadDrop(int(random() % glass.beadSlots.size()), double(c));  // wipe searches share the caches
    }
    for (double t = -100; t < 100; t += 3.7) {
        for (int r = 0; r < 6; ++r) {
            const auto& slot = glass.runnerSlots[std::size_t(r)];
            // runnerLife gives the life of the cycle holding t, with its timeline, and the time
            // since that cycle began.
            const auto [life, local] = glass.runnerLife(r, t);
            const std::int64_t c = V2RainGlass::cycle(slot, t);
            EXPECT_EQ(life, eager[std::size_t(r)][std::size_t(V2RainGlass::lifeNumber(slot, c))].withTimeline());
            EXPECT_NEAR(local, V2RainGlass::localTime(slot, t, c), 1e-12);
        }
    }
}

// A day-long glass of 64 short-lived runners would hold about a million lives if they were made
// up front; it holds a few per slot.
TEST(V2RainGlassLives, ALongGlassHoldsABoundedNumberOfLives) {
    json entry = rainWindow();
    // Sixty-four 8-second runners over a 86400 s period make well over 500000 lives in all.
    entry["period"] = 86400;
    entry["runners"] = 64;
    entry["runnerSeconds"] = 8;
    entry["trailSeconds"] = 0.5;
    entry["beads"] = 400;
    const V2RainGlass glass = rainGlass(entry, 86400);
    std::int64_t lives = 0;
    double shortest = 1e9, longestBead = 0;
    for (const auto& slot : glass.runnerSlots) {
        lives += slot.lives;
        shortest = std::min(shortest, slot.duration);
    }
    for (const auto& slot : glass.beadSlots) longestBead = std::max(longestBead, slot.duration);
    EXPECT_GT(lives, 500000);
    // Nothing is held before the first frame.
    EXPECT_EQ(glass.heldLives(), 0u);
    // The bound allows per slot a few lives plus twice the longest bead over the shortest runner;
    // if the longest bead were 16 s and the shortest runner 8 s, it would be 64 × 7 = 448.
    const auto bound = std::size_t(64 * (2 * longestBead / shortest + 3));
    // Frames 4321.5 s apart cover the day in about twenty steps, each far from the last.
    for (double t = 0; t < 86400; t += 4321.5) {
        test::rainFrame(glass, t);
        EXPECT_LE(glass.heldLives(), bound);
    }
    EXPECT_GT(glass.heldLives(), 0u);
}

}  // namespace
}  // namespace zorvik

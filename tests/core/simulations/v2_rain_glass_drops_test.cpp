/*
 * Exercises the rain-on-glass model through the shared fixture: beads that fade in, sit and dry
 * unless a runner wipes them, and runners whose lives yield a head drop, a tapered tail film, up
 * to 16 trail segments and up to 10 residue drops. Each slot repeats with its own duration and
 * offset, so a bead's or runner's cycle number fixes its life. The steady-until queries give the
 * time up to which a reader may reuse what it drew. They depend on what the model has cached, so
 * some tests read a drop before asking. The last two tests check that reading order never changes
 * a frame and that the loop closes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/simulations/v2_rain_glass.h"
#include "rain_glass_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::RainFrame;
using test::rainFrame;
using test::rainGlass;
using test::rainWindow;
using Drop = V2RainGlass::Drop;
using Film = V2RainGlass::Film;
using Life = V2RainGlass::Life;

// Start of cycle c of a slot in scene time. For example, duration 8, offset 3 and c = 2 give 13.
double lifeStart(const V2RainGlass::Slot& slot, std::int64_t c) {
    return static_cast<double>(c) * slot.duration - slot.offset;
}

// With a gust minimum of 0 some bead cycles are inactive. Up to 2400 slots are scanned, stopping
// at the 20th inactive one; the final check requires all 20 to be found.
TEST(V2RainGlassBeads, ABeadBornInACalmPhaseIsNeverDrawnAndSteadyUntilTheNextCycle) {
    json entry = rainWindow();
    entry["gust"] = {{"minimum", 0}};
    const V2RainGlass glass = rainGlass(entry);
    int calm = 0;
    for (int i = 0; i < 2400 && calm < 20; ++i) {
        const auto& slot = glass.beadSlots[std::size_t(i)];
        if (glass.bead(i, 2).active) continue;
        ++calm;
        const double start = lifeStart(slot, 2);
        // Samples fractions 0.001, 0.051, … 0.951 of the cycle, so both ends of the life are
        // covered.
        for (double f = 0.001; f < 1; f += 0.05) EXPECT_FALSE(glass.beadDrop(i, start + f * slot.duration));
        // An inactive cycle is steady right up to 1e-9 before its end.
        EXPECT_DOUBLE_EQ(glass.beadSteadyUntil(i, start + 0.5 * slot.duration), start + slot.duration - 1e-9);
        EXPECT_EQ(glass.bead(i, 2).wipe, V2RainGlass::never);
    }
    EXPECT_EQ(calm, 20);
}

// A gust minimum of 1 makes every bead checked here active, and with no runners nothing can wipe
// them.
TEST(V2RainGlassBeads, ABeadFadesInSitsAndDries) {
    json entry = rainWindow();
    entry["runners"] = 0;
    entry["gust"] = {{"minimum", 1}};
    const V2RainGlass glass = rainGlass(entry);
    for (int i = 0; i < 50; ++i) {
        const auto& slot = glass.beadSlots[std::size_t(i)];
        const V2RainGlass::Bead bead = glass.bead(i, 0);
        ASSERT_TRUE(bead.active);
        EXPECT_EQ(bead.wipe, V2RainGlass::never);
        const double start = lifeStart(slot, 0);
        // Before the first read of a cycle, the writer is told to read now.
        EXPECT_EQ(glass.beadSteadyUntil(i, start + bead.birth / 2), start + bead.birth / 2);
        EXPECT_FALSE(glass.beadDrop(i, start + bead.birth / 2));
        // This holds only after the beadDrop read above; the same query gave the time itself
        // before it. The order of these calls matters.
        EXPECT_DOUBLE_EQ(glass.beadSteadyUntil(i, start + bead.birth / 2), start + bead.birth - 1e-9);
        const auto sitting = glass.beadDrop(i, start + (bead.birth + bead.fade) / 2);
        ASSERT_TRUE(sitting);
        EXPECT_DOUBLE_EQ(sitting->alpha, bead.alpha);
        EXPECT_EQ(sitting->radius, bead.radius);
        // The stretch keeps area: sx·sy = 1 and sy² = stretch. For example, stretch 1.44 gives sy
        // = 1.2 and sx ≈ 0.833.
        EXPECT_NEAR(sitting->sx * sitting->sy, 1, 1e-12);
        EXPECT_NEAR(sitting->sy * sitting->sy, bead.stretch, 1e-12);
        EXPECT_NEAR(glass.beadSteadyUntil(i, start + (bead.birth + bead.fade) / 2), start + bead.fade - 1e-9, 1e-9);
        const auto drying = glass.beadDrop(i, start + (bead.fade + bead.end) / 2);
        ASSERT_TRUE(drying);
        // Halfway between fade and end the alpha is half, as drying is a linear fall to zero.
        EXPECT_NEAR(drying->alpha, bead.alpha / 2, 1e-9);
        // While drying, the steady-until time moves forward, but by at most 0.5 s, so the fading
        // alpha is re-read at least that often.
        const double next = glass.beadSteadyUntil(i, start + (bead.fade + bead.end) / 2);
        EXPECT_GT(next, start + (bead.fade + bead.end) / 2);
        EXPECT_LE(next, start + (bead.fade + bead.end) / 2 + 0.5);
        EXPECT_FALSE(glass.beadDrop(i, start + bead.end + 1e-6));
    }
}

// One runner on one pane: beads put on its path are wiped when its head reaches them.
class V2RainGlassWipe : public ::testing::Test {
protected:
    // Gust minimum 1 with a single runner, so runner slot 0 is the only thing that can wipe.
    V2RainGlassWipe() : glass(makeGlass()) {}
    static V2RainGlass makeGlass() {
        json entry = rainWindow();
        entry["runners"] = 1;
        entry["gust"] = {{"minimum", 1}};
        return rainGlass(entry);
    }
    V2RainGlass glass;
    const V2RainGlass::Slot& slot() const { return glass.runnerSlots[0]; }
};

// A bead of radius 1 sits on the path halfway down. It is wiped when the head is 0.4 runner radii
// above its centre; for a runner radius of 2, that is when the head reaches dy − 0.8.
TEST_F(V2RainGlassWipe, AtDyMinusFourTenthsOfTheRadius) {
    const Life& life = glass.storedLife(0, 3);
    const double start = lifeStart(slot(), 3);
    const double dy = life.distance / 2, r = 1;
    // sideOffset(dy).first is the path's x at depth dy, so the bead sits on the path.
    const double x = life.sideOffset(dy).first, y = life.y0 + dy;
    const double expected = start + life.time(dy - 0.4 * life.radius);
    EXPECT_NEAR(glass.wipeTime(0, x, y, r, start, start + slot().duration), expected, 1e-9);
    // Born after the head has passed the bead's cover: untouched by this life.
    const double gone = start + std::min(life.time(dy + r + 1.2 * life.radius), life.exit);
    // A result past the window's end, here past gone + 1, is how wipeTime reports no wipe in the
    // window.
    EXPECT_GT(glass.wipeTime(0, x, y, r, gone + 1e-6, gone + 1), gone + 1);
    // Born while the runner covers it: wiped at birth.
    const double under = (expected + gone) / 2;
    // Inside the covered stretch, the wipe is the window's start, which is the bead's birth.
    EXPECT_EQ(glass.wipeTime(0, x, y, r, under, under + 10), under);
    // Far to the side of the path: no wipe from this life.
    EXPECT_GT(glass.wipeTime(0, x + 3 * life.radius, y, r, start, start + life.exit), start + life.exit);
}

// A bead on the runner's start point goes at the life's appear time, not at release.
TEST_F(V2RainGlassWipe, ABeadAtTheStartPointGoesWhenTheRunnerAppears) {
    const Life& life = glass.storedLife(0, 5);
    const double start = lifeStart(slot(), 5);
    EXPECT_NEAR(glass.wipeTime(0, life.x0, life.y0, 1, start, start + slot().duration), start + life.appear, 1e-9);
}

// With 64 runners many beads are wiped. Only wipes landing in the sitting phase (at least 0.2 s
// after birth and before fade) are counted, until 10 are found.
TEST(V2RainGlassBeads, AWipedBeadVanishesAtOnceAndStaysGone) {
    json entry = rainWindow();
    entry["runners"] = 64;
    entry["gust"] = {{"minimum", 1}};
    const V2RainGlass glass = rainGlass(entry);
    int wiped = 0;
    for (int i = 0; i < 2400 && wiped < 10; ++i) {
        const V2RainGlass::Bead bead = glass.bead(i, 1);
        if (!(bead.wipe > bead.birth + 0.2 && bead.wipe < bead.fade)) continue;
        ++wiped;
        const double start = lifeStart(glass.beadSlots[std::size_t(i)], 1);
        const auto before = glass.beadDrop(i, start + bead.wipe - 1e-6);
        ASSERT_TRUE(before);
        EXPECT_NEAR(before->alpha, bead.alpha, 1e-9);  // at full strength right up to the wipe
        // Before a wipe, the bead stays steady up to 1e-9 before the wipe time.
        EXPECT_NEAR(glass.beadSteadyUntil(i, start + bead.wipe - 1e-3), start + bead.wipe - 1e-9, 1e-6);
        // From just after the wipe to the end of the life, every 0.25 s, the bead is absent; it
        // does not come back or dry.
        for (double t = bead.wipe + 1e-6; t < bead.end; t += 0.25) EXPECT_FALSE(glass.beadDrop(i, start + t));
    }
    EXPECT_EQ(wiped, 10);
}

// A runner's drawables through one life, sampled finely.
TEST(V2RainGlassRunners, HeadTailTrailsAndResiduesThroughALife) {
    json entry = rainWindow();
    entry["runners"] = 4;
    entry["gust"] = {{"minimum", 1}};
    const V2RainGlass glass = rainGlass(entry);
    for (int r = 0; r < 4; ++r) {
        const Life life = glass.storedLife(r, 0).withTimeline();
        // No head exists before appear. Its alpha then rises linearly over 0.3 s: 0 at appear, 0.5
        // at 0.15 s, 1 at 0.3 s.
        EXPECT_FALSE(glass.headDrop(life, life.appear - 1e-6));
        const auto first = glass.headDrop(life, life.appear);
        ASSERT_TRUE(first);  // reported from appear on, even at alpha 0
        EXPECT_EQ(first->alpha, 0);
        EXPECT_NEAR(glass.headDrop(life, life.appear + 0.15)->alpha, 0.5, 1e-9);
        EXPECT_EQ(glass.headDrop(life, life.appear + 0.3)->alpha, 1);
        // At appear sx is 0.82.
        EXPECT_NEAR(first->sx, 0.82, 1e-12);  // it swells while it sits
        // At release there is no tail yet, and at exit the head is gone.
        EXPECT_FALSE(glass.tailFilm(life, life.release));
        EXPECT_FALSE(glass.headDrop(life, life.exit));

        V2RainGlass::FilmBuffer films;
        int moving = 0, mostSegments = 0;
        for (double t = life.release; t < life.end; t += 0.01) {
            const auto head = glass.headDrop(life, t);
            const auto tail = glass.tailFilm(life, t);
            const auto [s, v] = life.travel(t);
            if (tail) {
                ++moving;
                EXPECT_GT(v, 0);
                EXPECT_TRUE(tail->taper);
                EXPECT_LT(tail->ay, tail->by);  // runs from above the head down to its top
                ASSERT_TRUE(head);
                // The tail's lower end stays above the head's centre.
                EXPECT_LT(tail->by, head->y);
            }
            // films fills the fixed 16-entry buffer for time t. Entries that hold no segment are
            // empty.
            life.films(films, t, glass);
            int segments = 0;
            for (std::size_t i = 0; i < films.size(); ++i) {
                if (!films[i]) continue;
                ++segments;
                const Film& film = *films[i];
                EXPECT_FALSE(film.taper);
                // A segment's entry is its sample number mod 16.
                const double k = std::round((film.ay - life.y0) / life.step);
                EXPECT_NEAR(film.ay, life.y0 + k * life.step, 1e-9);
                // For example, a segment starting at sample 35 lives in entry 35 mod 16 = 3.
                EXPECT_EQ(std::size_t(k) % 16, i);
                EXPECT_LE(film.by, life.y0 + life.distance + 1e-9);
                EXPECT_GE(film.narrow, 0.6);
                EXPECT_LE(film.narrow, 1);
                // side is +1 when the light's x is at or right of the start x, otherwise −1.
                EXPECT_EQ(film.side, glass.light.x >= life.x0 ? 1 : -1);
            }
            mostSegments = std::max(mostSegments, segments);
        }
        EXPECT_GT(moving, 0);
        EXPECT_GT(mostSegments, 0);
        EXPECT_LE(mostSegments, 16);
        // At release there is nothing yet behind the runner, so no entry holds a segment.
        life.films(films, life.release, glass);
        for (const auto& film : films) EXPECT_FALSE(film);

        V2RainGlass::DropBuffer residues;
        int shown = 0;
        for (double t = 0; t < life.end; t += 0.05) {
            // Entry j mirrors life.residues[j]. It is shown only within that residue's [appear,
            // end) and with its radius.
            glass.residueDrops(life, residues, t);
            for (std::size_t j = 0; j < residues.size(); ++j) {
                if (!residues[j]) continue;
                ++shown;
                EXPECT_GE(t, life.residues[j].appear);
                EXPECT_LT(t, life.residues[j].end);
                EXPECT_EQ(residues[j]->radius, life.residues[j].radius);
            }
        }
        EXPECT_GT(shown, 0);
    }
}

// Drying trail segments keep their entry until they are gone; a segment 16 samples behind the
// newest gives its entry up even while still wet. Fast runners on a tall pane with a long trail
// reach the 60 dp sample spacing, so their trails outgrow the 16 entries.
TEST(V2RainGlassRunners, TrailEntriesStayWithTheirSegment) {
    json entry = rainWindow();
    entry["panes"] = {test::rainPane(0.1, 0, 0.4, 1)};
    entry["runners"] = 8;
    entry["gust"] = {{"minimum", 1}};
    entry["trailSeconds"] = 8;
    entry["runnerSeconds"] = 60;
    entry["speedDp"] = {{"min", 390}, {"max", 400}};
    // The tall single pane, an 8 s trail and speeds of 390–400 dp/s make trails longer than 16
    // samples, forcing entries to be handed over.
    const V2RainGlass glass(SceneNode::decode(entry.dump()), 4000, 4000, 120);
    int handovers = 0;
    for (int r = 0; r < 8; ++r) {
        const Life life = glass.storedLife(r, 0).withTimeline();
        V2RainGlass::FilmBuffer previous, films;
        for (double t = life.release; t < life.end; t += 0.02) {
            life.films(films, t, glass);
            for (std::size_t i = 0; i < 16; ++i) {
                // An entry whose start y changes was reused. The jump must be exactly 16 steps,
                // i.e. the same entry index one round later.
                if (previous[i] && films[i] && films[i]->ay != previous[i]->ay) {
                    // The older segment fell 16 samples behind the newest: handed over.
                    EXPECT_NEAR(films[i]->ay - previous[i]->ay, 16 * life.step, 1e-9);
                    ++handovers;
                }
            }
            previous = films;
        }
    }
    EXPECT_GT(handovers, 0);
}

TEST(V2RainGlassRunners, SteadyTimesOfARunnerSlot) {
    json entry = rainWindow();
    entry["runners"] = 3;
    entry["gust"] = {{"minimum", 1}};
    const V2RainGlass glass = rainGlass(entry);
    for (int r = 0; r < 3; ++r) {
        const auto& slot = glass.runnerSlots[std::size_t(r)];
        const double start = lifeStart(slot, 2);
        const Life& stored = glass.storedLife(r, 2);
        const double early = start + stored.appear / 2;
        // The cache still holds an older life, so the time itself is returned until runnerLife
        // refreshes it.
        EXPECT_EQ(glass.runnerSteadyUntil(r, early), early);  // the cached life is stale
        // runnerLife loads this cycle's life and returns the time local to the slot.
        const auto [life, local] = glass.runnerLife(r, early);
        EXPECT_NEAR(local, stored.appear / 2, 1e-9);
        EXPECT_NEAR(glass.runnerSteadyUntil(r, early), start + life.appear - 1e-9, 1e-9);
        const double moving = start + (life.release + life.exit) / 2;
        // While the runner moves, every read is a new picture, so nothing is steady.
        EXPECT_EQ(glass.runnerSteadyUntil(r, moving), moving);
        // The last visible moment is the trail fading after exit or the latest residue's end,
        // whichever comes later.
        double quiet = life.exit + glass.trail;
        for (const auto& residue : life.residues) quiet = std::max(quiet, residue.end);
        if (quiet < life.end) {
            // After that, the slot is steady until 1e-9 before its next cycle. The check applies
            // only when such a quiet stretch exists.
            EXPECT_NEAR(glass.runnerSteadyUntil(r, start + (quiet + slot.duration) / 2), start + slot.duration - 1e-9,
                        1e-9);
        }
    }
}

void expectSameDrop(const std::optional<Drop>& a, const std::optional<Drop>& b, double tolerance) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    EXPECT_NEAR(a->x, b->x, tolerance);
    EXPECT_NEAR(a->y, b->y, tolerance);
    EXPECT_NEAR(a->radius, b->radius, tolerance);
    // angle and glint are compared exactly, as they are step numbers that pick the image.
    EXPECT_EQ(a->angle, b->angle);
    EXPECT_EQ(a->glint, b->glint);
    EXPECT_NEAR(a->sx, b->sx, tolerance);
    EXPECT_NEAR(a->sy, b->sy, tolerance);
    EXPECT_NEAR(a->rotation, b->rotation, tolerance);
    EXPECT_NEAR(a->alpha, b->alpha, tolerance);
}

void expectSameFilm(const std::optional<Film>& a, const std::optional<Film>& b, double tolerance) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    for (const auto& [x, y] : {std::pair{a->ax, b->ax}, {a->ay, b->ay}, {a->bx, b->bx}, {a->by, b->by},
                               {a->alpha, b->alpha}, {a->width, b->width}, {a->narrow, b->narrow}})
        EXPECT_NEAR(x, y, tolerance);
    // side and taper are compared exactly, as they pick the film image.
    EXPECT_EQ(a->side, b->side);
    EXPECT_EQ(a->taper, b->taper);
}

void expectSameFrame(const RainFrame& a, const RainFrame& b, double tolerance) {
    ASSERT_EQ(a.beads.size(), b.beads.size());
    ASSERT_EQ(a.heads.size(), b.heads.size());
    for (std::size_t i = 0; i < a.beads.size(); ++i) expectSameDrop(a.beads[i], b.beads[i], tolerance);
    for (std::size_t r = 0; r < a.heads.size(); ++r) {
        expectSameDrop(a.heads[r], b.heads[r], tolerance);
        expectSameFilm(a.tails[r], b.tails[r], tolerance);
        // Each runner has 16 trail entries and 10 residue entries, compared entry by entry.
        for (std::size_t k = 0; k < 16; ++k) expectSameFilm(a.trails[r][k], b.trails[r][k], tolerance);
        for (std::size_t j = 0; j < 10; ++j) expectSameDrop(a.residues[r][j], b.residues[r][j], tolerance);
    }
}

// Two panes, 120 beads and 12 runners with a 60 s period give enough overlap for wipes and
// handovers.
json busyWindow() {
    json entry = rainWindow();
    entry["panes"] = {test::rainPane(0.05, 0.1, 0.3, 0.9), test::rainPane(0.35, 0.1, 0.6, 0.9)};
    entry["beads"] = 120;
    entry["runners"] = 12;
    entry["period"] = 60;
    entry["runnerSeconds"] = 20;
    entry["beadSeconds"] = 10;
    return entry;
}

// Two models of one node, one read in order and one read in a random order with jumps and
// reversals, draw the same things.
TEST(V2RainGlassDeterminism, ReadingOrderDoesNotChangeWhatIsDrawn) {
    // Separate models of the same node, so one model's cache history cannot leak into another's
    // results.
    const V2RainGlass inOrder = rainGlass(busyWindow()), shuffled = rainGlass(busyWindow());
    std::mt19937 random(11);
    std::uniform_real_distribution<double> times(-300, 300);
    std::vector<double> sample(1000);
    for (auto& t : sample) t = times(random);
    std::vector<double> sorted = sample;
    std::sort(sorted.begin(), sorted.end());
    std::vector<RainFrame> frames;
    for (const double t : sorted) frames.push_back(rainFrame(inOrder, t));
    const V2RainGlass twin = rainGlass(busyWindow());
    // Tolerance 0: a fresh twin read in the same order must reproduce every frame bit for bit.
    for (std::size_t i = 0; i < sorted.size(); ++i) expectSameFrame(rainFrame(twin, sorted[i]), frames[i], 0);
    // Every jump makes new timelines, so a few hundred of them suffice.
    std::vector<std::size_t> order(sorted.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    order.resize(250);
    for (const std::size_t i : order) expectSameFrame(rainFrame(shuffled, sorted[i]), frames[i], 0);
    // Backwards, tick by tick, through the same stretch.
    for (std::size_t i = sorted.size(); i-- > 900;) expectSameFrame(rainFrame(shuffled, sorted[i]), frames[i], 0);
}

// The glass closes its loop: every drawable at t is back at t + the glass period and at t + the
// scene period, before the clock's epoch as after it.
TEST(V2RainGlassDeterminism, TheLoopCloses) {
    const V2RainGlass glass = rainGlass(busyWindow());
    // A second model reads the shifted times, so its cache is not warmed by the first model's
    // reads.
    const V2RainGlass later = rainGlass(busyWindow());
    std::mt19937 random(5);
    std::uniform_real_distribution<double> times(-150, 150);
    for (int i = 0; i < 60; ++i) {
        const double t = times(random);
        const RainFrame frame = rainFrame(glass, t);
        // Shifted times differ in their last bits once added, hence 1e-6 rather than exact
        // equality.
        for (const double shift : {60.0, 120.0, -60.0, 240.0}) expectSameFrame(rainFrame(later, t + shift), frame, 1e-6);
    }
}

}  // namespace
}  // namespace zorvik

// The per-tick writers at chosen scene times against their formulas, worked out here from the
// scene's own numbers: one table, one tree per row.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "base/constants.h"
#include "core/layertree/motion_curves.h"
#include "core/simulations/scene_noise.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "module_scene.h"

namespace zorvik {
namespace {

using test::json;
using test::named;
using test::region;
using test::TreeFixture;


// smooth is 3x² − 2x³, which maps 0 to 0, 0.5 to 0.5 and 1 to 1. Callers clamp its input to [0, 1]
// first.
double smooth(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

// Forced, so every gate lets it through and the layers show exactly time t.
void showAt(const std::shared_ptr<V2LayerTree>& tree, double t) {
    // Passing the tree's current publication generation keeps the update from being treated as
    // stale.
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), true, t);
}
// Unforced; the calls every class made.
V2WriteCounters::Counts tick(const std::shared_ptr<V2LayerTree>& tree, double t) {
    const V2WriteCounters::Counts before = V2WriteCounters::calls();
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, t);
    V2WriteCounters::Counts made = V2WriteCounters::calls();
    for (std::size_t i = 0; i < made.size(); ++i) made[i] -= before[i];
    return made;
}
// Counts are indexed by the raw value of the layer class.
std::int64_t calls(const V2WriteCounters::Counts& counts, V2LayerClass c) {
    return counts[static_cast<std::size_t>(v2_layer_class::rawValue(c))];
}

// Positions are compared within 1e-6 points on each axis rather than exactly, since the test
// repeats the writers' floating-point formulas.
void expectPoint(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
}

// A drifter with a flap frame and a fade window, crossing in 8 s (loop 4 s, 2 loops).
struct DrifterPackage : test::ScenePackage {
    DrifterPackage() : ScenePackage(false) {
        builder.addAsset("drifter.png", test::solidPNG(16, 8, 0, 0, 255), 16, 8, "png");
        builder.addAsset("flap.png", test::solidPNG(16, 8, 255, 0, 255), 16, 8, "png");
        builder.document["drifters"] = {{{"file", "drifter.png"},
                                         {"width", 0.1},
                                         {"v", 0.15},
                                         {"loopsPerCrossing", 2},
                                         {"flapFile", "flap.png"},
                                         {"fadeU", {0.2, 0.3, 0.6, 0.7}}}};
    }
};

// Wandering fireflies over a span of 12 / 7 s: not a whole number of half-grid frames.
struct OddSpanPackage : test::ScenePackage {
    // With 7 cycles per 12 s loop the span is 12 / 7 ≈ 1.714 s, which is 20.57 frames at 12 per
    // second.
    OddSpanPackage() : ScenePackage(false) {
        builder.document["loopSeconds"] = 12;
        builder.document["period"] = 12;
        builder.document["particles"] = {{{"kind", "FIREFLY"}, {"region", region(0.1, 0.1, 0.9, 0.9)},
                                          {"count", 2}, {"seed", 9}, {"sizeDp", 4}, {"color", 0xFFEE88},
                                          {"cyclesPerLoop", 7}}};
    }
};

// Each row supplies a scene factory and a check, so every row gets a freshly loaded theme and its
// own tree.
struct Row {
    const char* name;
    std::function<std::shared_ptr<DesktopTheme>()> scene;
    std::function<void(const std::shared_ptr<V2LayerTree>&, TreeFixture&)> check;
};

// The leaf model is handed these artwork bounds, while the tree itself is built by the fixture.
const Rect kArtwork{0, 0, 640, 360};

class TreeWritersTest : public testing::Test {
protected:
    // Diagnostics are reset before each test and again after it, with counting switched on, so the
    // tick counts start from a fresh state.
    void SetUp() override {
        V2Diagnostics::resetAll();
        V2Diagnostics::setCounting(true);
    }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

// Every row rebuilds the expected value from the scene's own numbers and compares it with what the
// writers put on the layers after a forced update.
TEST_F(TreeWritersTest, WritersFollowTheirFormulas) {
    const auto sky = [] { return test::SkyPackage().load(); };
    const auto atmosphere = [] { return test::AtmospherePackage().load(); };
    const Row rows[] = {
        {"smoke", atmosphere,
         [](const auto& tree, TreeFixture&) {
             const auto puffs = named(tree->root(), "smoke");
             ASSERT_EQ(puffs.size(), 3u);
             // Twelve random numbers give four per puff: the phase offset, a sway phase, a size
             // factor and a side offset, read in that order by index.
             const std::vector<double> r = V2Motion::randomSequence(2, 12);
             const Rect g{128, 144, 128, 180};
             const double t = 1.3;
             showAt(tree, t);
             for (int k = 0; k < 3; ++k) {
                 // At t = 1.3 the 4 s loop has advanced 0.325, which is added to each puff's own
                 // offset before taking the fraction.
                 const double u = motion::frac(r[4 * k] + t / 4);
                 const Layer& puff = *puffs[static_cast<std::size_t>(k)];
                 EXPECT_NEAR(puff.opacity(), (1 - 0.55 * u) * 0.3 * std::pow(std::sin(pi * u), 1.2), 1e-6);
                 expectPoint(puff.position(),
                             {g.midX() + (r[4 * k + 3] - 0.5) * g.width * 0.15 + 0.25 * g.width * u +
                                  0.05 * g.width * std::sin(2 * pi * (r[4 * k + 1] + 2 * u)),
                              g.maxY() - g.height * u});
                 const double s = (0.8 + 0.5 * r[4 * k + 2]) * (1.4 * u + 0.35);
                 EXPECT_EQ(puff.transform(), Transform3D::scale(s, s, 1));
             }
         }},
        {"steam", sky,
         [](const auto& tree, TreeFixture&) {
             const auto puffs = named(tree->root(), "steam");
             ASSERT_EQ(puffs.size(), 7u);
             const double t = 1.1, h = 0.3 * 360, w = 0.1 * 640;
             showAt(tree, t);
             for (int k = 0; k < 7; ++k) {
                 // At t = 1.1 the six cycles per loop give 1.65, so puff 0 has e = 0.65. Its
                 // opacity is then 1 × smooth(0.35 / 0.72) × 0.9 ≈ 0.431.
                 const double e = motion::frac(t / 4 * 6 + k / 7.0), s = std::sin(2 * pi * e);
                 const Layer& puff = *puffs[static_cast<std::size_t>(k)];
                 EXPECT_NEAR(puff.opacity(), smooth(clamp01(e / 0.1)) * smooth(clamp01((1 - e) / 0.72)) * 0.9, 1e-6);
                 EXPECT_NEAR(puff.bounds().width, 2 * w * (0.72 * e + 0.28), 1e-9);
                 EXPECT_NEAR(puff.bounds().height, 2 * 0.12 * h * (0.7 * e + 0.7), 1e-9);
                 expectPoint(puff.position(), {0.8 * 640 + w * (0.26 * e + 0.32 * s), 0.9 * 360 - h * e});
                 EXPECT_EQ(puff.transform(), Transform3D::rotation(14 * pi / 180 * s));
             }
         }},
        {"twinkle", sky,
         [](const auto& tree, TreeFixture&) {
             const auto layers = named(tree->root(), "twinkle");
             ASSERT_EQ(layers.size(), 2u);
             EXPECT_TRUE(tree->skyContainer()->isAncestorOrSelfOf(layers[0].get()));
             // At t = 0.7, o = sin(0.35π) ≈ 0.891 and v ≈ 0.894. This is scaled by 205/255 for the
             // first layer and 230/255 for the second.
             const double t = 0.7, o = std::sin(t * 2 * pi / 4), v = (0.5 * o + 0.5) * (0.5 * o + 0.5);
             showAt(tree, t);
             EXPECT_NEAR(layers[0]->opacity(), v * 205 / 255, 1e-6);
             EXPECT_NEAR(layers[1]->opacity(), v * 230 / 255, 1e-6);
         }},
        {"bird path", sky,
         [](const auto& tree, TreeFixture&) {
             const auto birds = named(tree->root(), "bird");
             ASSERT_EQ(birds.size(), 3u);
             const double t = 2.3, L = 4, dp = 640 / 1536.0;
             showAt(tree, t);
             for (int k = 0; k < 3; ++k) {
                 // The draws must be made in exactly the writer's order from the same seed. The
                 // integer draws for the bob rate and the wing rate sit between the uniform ones.
                 SceneNoise noise(5 * 97 + 29 * static_cast<std::uint64_t>(k));
                 const double u1 = noise.next(), u2 = noise.next();
                 const double b = static_cast<double>(noise.nextInt(2));
                 const double u4 = noise.next(), u5 = noise.next();
                 const double h = static_cast<double>(noise.nextInt(10));
                 const double u7 = noise.next(), u8 = noise.next();
                 const double size = 30 * dp * (0.7 + 0.6 * u5);
                 // During the part of each wing cycle past 0.62 the wing is held at 0.15 instead
                 // of flapping.
                 const double wing = motion::frac(u7 + 3 * t / L) > 0.62
                                         ? 0.15
                                         : std::sin(2 * pi * u8 + (18 + h) * 2 * pi * t / L);
                 const double bob = std::sin(2 * pi * u4 + (2 + b) * 2 * pi * t / L);
                 const Rect g{0.5, 0.05, 0.45, 0.25};
                 const double x = 640 * (g.minX() - 0.15 * g.width + 1.3 * g.width * motion::frac(u1 + t / L));
                 const double y = 360 * (g.minY() + (0.2 + 0.6 * u2) * g.height + 0.05 * g.height * bob);
                 const double tip = y - 0.55 * size * wing;
                 const auto& shape = static_cast<const ShapeLayer&>(*birds[static_cast<std::size_t>(k)]);
                 ASSERT_TRUE(shape.path());
                 const auto& points = shape.path()->elements();
                 ASSERT_EQ(points.size(), 3u);
                 expectPoint(points[0].points[0], {x - size, tip});
                 expectPoint(points[1].points[0], {x, y + 0.1 * size});
                 expectPoint(points[2].points[0], {x + size, tip});
             }
         }},
        {"shooting star under way, then cleared once", sky,
         [](const auto& tree, TreeFixture&) {
             const auto meteors = named(tree->root(), "meteor");
             // There are 24 trail segment layers followed by the head, which comes last.
             ASSERT_EQ(meteors.size(), 25u);
             // at 0.25 of a 4 s period: the star starts at 1 s and runs 1.5 s.
             const double t = 1.9, p = 0.9 / 1.5;
             const double a = smooth(clamp01(p / 0.12)) * smooth(clamp01((1 - p) / 0.28));
             showAt(tree, t);
             const Point s{64, 36}, d{320, 72};
             expectPoint(meteors.back()->position(), {s.x + d.x * p, s.y + d.y * p});
             EXPECT_NEAR(meteors.back()->opacity(), a * 235 / 255, 1e-6);
             for (int i = 0; i < 24; ++i) {
                 // Two layers share each of the 12 steps. Odd layers use 225 and even layers 27,
                 // and both are scaled by (m + 1)² / 144, so the step nearest the head is
                 // brightest.
                 const int m = i / 2;
                 EXPECT_NEAR(meteors[static_cast<std::size_t>(i)]->opacity(),
                             (i % 2 ? 225 : 27) * a * (m + 1) * (m + 1) / 144.0 / 255, 1e-6);
                 const auto& segment = static_cast<const ShapeLayer&>(*meteors[static_cast<std::size_t>(i)]);
                 const double lo = p - 0.16 + 0.16 * m / 12, hi = p - 0.16 + 0.16 * (m + 1) / 12;
                 expectPoint(segment.path()->elements()[0].points[0], {s.x + d.x * lo, s.y + d.y * lo});
                 expectPoint(segment.path()->elements()[1].points[0], {s.x + d.x * hi, s.y + d.y * hi});
             }
             // The star ends at 2.5 s, so the tick at 2.6 writes the clearing. A second tick must
             // find nothing left to write.
             EXPECT_GT(calls(tick(tree, 2.6), V2LayerClass::meteor), 0);  // clears
             for (const LayerRef& layer : meteors) EXPECT_EQ(layer->opacity(), 0);
             EXPECT_EQ(calls(tick(tree, 2.7), V2LayerClass::meteor), 0);  // nothing more
         }},
        {"drifter copies", [] { return DrifterPackage().load(); },
         [](const auto& tree, TreeFixture&) {
             const auto copies = named(tree->root(), "drifter");
             ASSERT_EQ(copies.size(), 2u);
             // Copy 0 starts at u = 0.1 / 1.1. The times below are that copy's offset to the
             // wanted u, scaled by the 8 s crossing.
             const double u0 = 0.1 / 1.1;
             // Copy 0 at z = 0.05: inside the view but before the fade window (fade 0): hidden;
             // copy 1 lies a whole spacing to the left, off-screen: hidden.
             showAt(tree, ((0.15 / 1.1) - u0) * 8);
             EXPECT_TRUE(copies[0]->isHidden());
             EXPECT_TRUE(copies[1]->isHidden());
             // At z = 0.4 the fade is 1: shown whole at its place.
             const double t = ((0.5 / 1.1) - u0) * 8;
             showAt(tree, t);
             EXPECT_FALSE(copies[0]->isHidden());
             EXPECT_NEAR(copies[0]->opacity(), 1, 1e-6);
             expectPoint(copies[0]->position(), {0.4 * 640 + 32, 0.15 * 360 + 16});
             // The flap frame shows on odd half-periods of 6 Hz.
             const LayerContents even = copies[0]->contents();
             ASSERT_EQ(static_cast<std::int64_t>(std::floor(12 * t)) % 2, 0);
             showAt(tree, t + 1 / 12.0);
             const LayerContents odd = copies[0]->contents();
             // Two twelfths later the half-period is even again, so the contents return to the
             // base frame.
             showAt(tree, t + 2 / 12.0);
             EXPECT_FALSE(even == odd);
             EXPECT_TRUE(copies[0]->contents() == even);
         }},
        {"flipbook triple written once", sky,
         [](const auto& tree, TreeFixture&) {
             const auto layers = named(tree->root(), "flipbook");
             ASSERT_EQ(layers.size(), 2u);
             showAt(tree, 1.25);  // x = 1.25: from file 1 to file 0, blend 0.25
             EXPECT_NEAR(layers[0]->opacity(), 1, 1e-6);
             EXPECT_NEAR(layers[1]->opacity(), 0.25, 1e-6);
             EXPECT_FALSE(layers[0]->contents() == layers[1]->contents());
             // The unforced tick at 1.5 s lands in a new grid slot, so the flipbook writes there.
             EXPECT_GT(calls(tick(tree, 1.5), V2LayerClass::flipbook), 0);
             // The triple of the next grid slot differs; of the same time it does not.
             V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), true, 3.0);
             // 1/240 s is under one 1/24 s grid slot, so the unforced tick finds the same frame
             // triple and writes nothing.
             EXPECT_EQ(calls(tick(tree, 3.0 + 1 / 240.0), V2LayerClass::flipbook), 0);
         }},
        {"leaf pose", atmosphere,
         [](const auto& tree, TreeFixture& f) {
             const auto leaves = named(tree->root(), "leaf");
             ASSERT_EQ(leaves.size(), 2u);
             // The fifth atmosphere entry is the leaf entry. The model is rebuilt from it with the
             // same region and dp, so its poses should match the tree's.
             const SceneNode entry = f.theme->scene()->manifest().scene.member("atmosphere").arrayValue()[4];
             const Rect r = tree->motion().regionRect(entry.member("region"));
             const V2Particles::LeafModel model(entry, r, kArtwork, 640 / 1536.0, 4, 8);
             const double t = 3.4;
             showAt(tree, t);
             for (int i = 0; i < 2; ++i) {
                 const auto pose = model.pose(i, t);
                 const Layer& leaf = *leaves[static_cast<std::size_t>(i)];
                 EXPECT_NEAR(leaf.opacity(), pose.alpha, 1e-6);
                 // A leaf with zero alpha is not checked for position, size or transform.
                 if (pose.alpha == 0) continue;
                 expectPoint(leaf.position(), {pose.position.x - r.x, pose.position.y - r.y});
                 EXPECT_EQ(leaf.bounds(), (Rect{0, 0, pose.width, pose.height}));
                 EXPECT_EQ(leaf.transform(), Transform3D::rotation(pose.angle).scaled(pose.scaleX, pose.scaleY, 1));
             }
         }},
        {"fireflies on a span of whole frames", atmosphere,
         [](const auto& tree, TreeFixture& f) {
             const auto fireflies = named(tree->root(), "firefly");
             ASSERT_EQ(fireflies.size(), 4u);
             const auto& entries = f.theme->scene()->manifest().scene.member("atmosphere").arrayValue();
             const V2Motion& motion = tree->motion();
             const Rect wander = motion.regionRect(entries[2].member("region"));
             const Rect flight = motion.regionRect(entries[3].member("region"));
             // Wandering: 12 poses a second over the 4 s loop, table entry floor(t × 12) mod 48.
             // Flying: the pose at the start of the 24 Hz slot.
             for (const double t : {0.37, 5.93}) {
                 showAt(tree, t);
                 for (int j = 0; j < 2; ++j) {
                     // At t = 5.93, floor(71.16) = 71, and 71 mod 48 = 23, so the table time is 23
                     // / 12 ≈ 1.917 s. The flying pose uses floor(142.32) / 24 ≈ 5.917 s.
                     const auto w = motion.fireflyPose(entries[2], j, double(std::int64_t(std::floor(t * 12)) % 48) / 12);
                     expectPoint(fireflies[static_cast<std::size_t>(j)]->position(), {w.x - wander.x, w.y - wander.y});
                     EXPECT_NEAR(fireflies[static_cast<std::size_t>(j)]->opacity(), w.alpha, 1e-6);
                     const auto p = motion.fireflyPose(entries[3], j, std::floor(t * 24) / 24);
                     expectPoint(fireflies[static_cast<std::size_t>(2 + j)]->position(), {p.x - flight.x, p.y - flight.y});
                 }
             }
         }},
        {"fireflies on a span of no whole frames", [] { return OddSpanPackage().load(); },
         [](const auto& tree, TreeFixture& f) {
             const auto fireflies = named(tree->root(), "firefly");
             ASSERT_EQ(fireflies.size(), 2u);
             const SceneNode entry = f.theme->scene()->manifest().scene.member("atmosphere").arrayValue()[0];
             const V2Motion& motion = tree->motion();
             const Rect r = motion.regionRect(entry.member("region"));
             const double span = 12.0 / 7;
             // Loop-closed: the frame of t within its span, so t and t + span show one pose.
             for (const double t : {0.2, 1.7, 5.0}) {
                 // At t = 5.0 the span count is floor(2.917) = 2, so local = 5 − 3.429 ≈ 1.571 and
                 // the frame is 18 / 12 = 1.5. The 1e-7 keeps a product that lands just below a
                 // whole frame from dropping one frame.
                 const double local = t - span * std::floor(t / span);
                 const auto w = motion.fireflyPose(entry, 1, std::floor(local * 12 + 1e-7) / 12);
                 showAt(tree, t);
                 expectPoint(fireflies[1]->position(), {w.x - r.x, w.y - r.y});
                 const Point first = fireflies[1]->position();
                 // Three whole spans later the wrapped local time is the same, so the pose must
                 // repeat.
                 showAt(tree, t + 3 * span);
                 expectPoint(fireflies[1]->position(), first);
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TreeFixture f;
        // Every row uses the grid24 variant, which the flipbook and firefly rows rely on for their
        // slot timing.
        const auto tree = f.build(row.scene(), test::variant("grid24"));
        row.check(tree, f);
    }
}

}  // namespace
}  // namespace zorvik

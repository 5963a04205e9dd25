// The signature emitter: generator, cells, the fixed-step replay with its fold and snapshots,
// births and splashes, and what a particle looks like when drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "core/reference/signature_emitter.h"
#include "modules_test_support.h"

namespace zorvik::test {
namespace {

constexpr double kPi = std::numbers::pi;

// A signature node of one layer with one group holding the given cells (JSON objects).
std::string signatureJSON(const std::string& cells, const std::string& tuning = "{}",
                          const std::string& group = R"("placement": "FULL_AREA")", const std::string& band = "") {
    // Wraps the cells in one layer with one group. The band key is written only when a band is
    // given, so an empty band leaves the layer unbanded.
    return R"({"layers": [{"tuning": )" + tuning + (band.empty() ? "" : R"(, "band": )" + band) +
           R"(, "config": {"groups": [{)" + group + R"(, "cells": [)" + cells + "]}]}}]}";
}

// Holds the scene, renderer and emitter together. The emitter is built from a reference to the
// renderer, and the members are destroyed in reverse order, so the emitter goes first, then the
// renderer, then the scene.
struct Emitting {
    std::shared_ptr<LoadedScene> scene;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SignatureEmitter> emitter;
};

// The default 412-point width is the one at which the emitter's density is 1.
Emitting emitting(const std::string& signature, double width = 412, double height = 600,
                  const std::string& sceneJSON = "{}") {
    Emitting e;
    // An 8 by 8 black master, with the signature node decoded and handed to the scene.
    e.scene = sceneWith(solidImage(8, 8, {0, 0, 0, 255}), sceneJSON, nullptr, {}, SceneNode::decode(signature));
    e.renderer = std::make_unique<SceneRenderer>(e.scene);
    e.emitter = std::make_unique<SignatureEmitter>(e.scene->signature(), *e.renderer, width, height);
    return e;
}

// The size assertion stops the test before comparing particle lists of different lengths. The
// generator state must also match, so a later draw from either emitter gives the same numbers.
void expectSameState(const SignatureEmitter& a, const SignatureEmitter& b) {
    ASSERT_EQ(a.particles().size(), b.particles().size());
    EXPECT_TRUE(a.particles() == b.particles());
    EXPECT_TRUE(a.splashes() == b.splashes());
    EXPECT_EQ(a.rng(), b.rng());
}

// A snow cell falling straight down, with lifetime 6 plus or minus 1, used wherever a busy and
// long-lived emitter is needed.
const std::string kSnow =
    R"({"texture": "SNOWFLAKE", "colors": [4294967295], "lifetime": 6, "lifetimeRange": 1, "birthRate": 30,
        "velocity": 40, "velocityRange": 10, "emissionLongitude": 1.5707963267948966, "emissionRange": 0.3,
        "spin": 0.5, "spinRange": 0.5, "scale": 0.2, "scaleRange": 0.05, "alphaRange": 0.1})";

// The generator starts from the same fixed state for any node, so these exact draws pin the
// sequence.
TEST(SignatureEmitter, GeneratorStartsFromItsFixedSeed) {
    Emitting e = emitting("{}");
    EXPECT_EQ(e.emitter->rng(), 0x5DEECE66DULL);
    EXPECT_EQ(e.emitter->nextUnit(), 0.7309677600860596);
    EXPECT_EQ(e.emitter->nextUnit(), 0.8314409852027893);
    // nextSigned(2) maps the next unit draw u to 2 * (2u - 1).
    EXPECT_EQ(e.emitter->nextSigned(2), 2 * (2 * 0.2405363917350769 - 1));
    EXPECT_TRUE(e.emitter->cells().empty());
    EXPECT_EQ(e.emitter->density(), 1);
    // The time is -1 until the first advance.
    EXPECT_EQ(e.emitter->time(), -1);
}

// The non-numeric colour "x" yields no cell but still counts in the split of the birth rate. For
// example 3 / 3 * 1.6 is the cell's rate of 3 shared over three listed colours and scaled by 1.6;
// the velocity is scaled by 1.1.
TEST(SignatureEmitter, CellsComeFromEveryUsableColourAndDepthLayer) {
    const std::string cell = R"({"texture": "PETAL", "colors": [4294901760, "x", 2164195328], "birthRate": 3,
                                 "velocity": 10, "scale": 2})";
    Emitting flat = emitting(signatureJSON(cell));
    ASSERT_EQ(flat.emitter->cells().size(), 2u);
    EXPECT_DOUBLE_EQ(flat.emitter->cells()[0].value("birthRate"), 3.0 / 3 * 1.6);
    EXPECT_DOUBLE_EQ(flat.emitter->cells()[0].value("velocity"), 10 * 1.1);
    EXPECT_DOUBLE_EQ(flat.emitter->cells()[0].value("colorAlpha"), 1);
    EXPECT_DOUBLE_EQ(flat.emitter->cells()[1].value("colorAlpha"), 128 / 255.0);
    // Reading a key the cell lacks gives 0.
    EXPECT_EQ(flat.emitter->cells()[0].value("missing"), 0);

    // With depth layers, each colour gives three cells of depths 0, 1 and 2, grouped colour by
    // colour, and only depth 2 asks for the other texture variant.
    Emitting deep = emitting(signatureJSON(cell, R"({"depthLayers": true, "alpha": 0.5})"));
    const auto& cells = deep.emitter->cells();
    ASSERT_EQ(cells.size(), 6u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto depth = static_cast<std::int64_t>(i % 3);
        EXPECT_EQ(cells[i].depth, depth);
        const double colour = i < 3 ? 4294901760.0 : 2164195328.0;
        EXPECT_EQ(cells[i].texture, deep.renderer->texture("PETAL", depth == 2, colour)) << i;
    }
    // Depth 0 multiplies the scale by 0.62, the birth rate by 0.3 and the tuning alpha by 0.4;
    // depth 2 multiplies the velocity by 1.28.
    EXPECT_DOUBLE_EQ(cells[0].value("scale"), 2 * 0.62 * 1.05);
    EXPECT_DOUBLE_EQ(cells[2].value("velocity"), 10 * 1.28 * 1.1);
    EXPECT_DOUBLE_EQ(cells[0].value("birthRate"), 3.0 / 3 * 1.6 * 0.3);
    EXPECT_DOUBLE_EQ(cells[0].value("colorAlpha"), 0.5 * 0.4);
}

// Colour values beyond the integer range make no cell, but they still divide the rate: 3 listed
// colours leave the one usable cell 3 / 3 * 1.6.
TEST(SignatureEmitter, ColoursOutsideTheIntegerRangeAreSkippedButCounted) {
    Emitting e = emitting(signatureJSON(R"({"texture": "SOFT_DOT", "colors": [1e300, -1e19, 4294967295],
                                            "birthRate": 3})"));
    ASSERT_EQ(e.emitter->cells().size(), 1u);
    EXPECT_DOUBLE_EQ(e.emitter->cells()[0].value("birthRate"), 3.0 / 3 * 1.6);
}

// Halo tuning gives every non-soft-dot cell a white soft-dot halo; a soft-dot cell, or a cell
// without halo tuning, gets none.
TEST(SignatureEmitter, HalosAreSoftDotsExceptUnderSoftDots) {
    const std::string tuning = R"({"haloScale": 2, "haloAlpha": 0.5})";
    Emitting dots = emitting(signatureJSON(R"({"texture": "SOFT_DOT", "colors": [4294967295]})", tuning));
    ASSERT_EQ(dots.emitter->cells().size(), 1u);
    EXPECT_FALSE(dots.emitter->cells()[0].halo);
    Emitting flakes = emitting(signatureJSON(R"({"texture": "SNOWFLAKE", "colors": [4294967295]})", tuning));
    ASSERT_EQ(flakes.emitter->cells().size(), 1u);
    EXPECT_EQ(flakes.emitter->cells()[0].halo, flakes.renderer->texture("SOFT_DOT", false, 4294967295.0));
    Emitting plain = emitting(signatureJSON(R"({"texture": "SNOWFLAKE", "colors": [4294967295]})"));
    EXPECT_FALSE(plain.emitter->cells()[0].halo);
}

// The warmup is the longest lifetime plus its range, capped; advance(0) runs it in tenth-second
// steps and then stands at time 0.
TEST(SignatureEmitter, WarmupIsTheLongestCappedLifetimeAndRunsInTenthSteps) {
    struct Case {
        std::string cells;
        double warmup;
        std::int64_t steps;
    };
    const Case cases[] = {
        {R"({"texture": "SOFT_DOT", "colors": [1], "lifetime": 0.75, "lifetimeRange": 0.25})", 1.0, 11},
        {R"({"texture": "SOFT_DOT", "colors": [1], "lifetime": 0.5}, {"lifetime": 0.2})", 0.5, 6},
        {R"({"texture": "SOFT_DOT", "colors": [1], "lifetime": 2})", 2.0, 20},
        {R"({"texture": "SOFT_DOT", "colors": [1]})", 0, 0},
        // Counted even when no cell can be made from it.
        {R"({"texture": "NONE", "colors": [1], "lifetime": 30}, {"texture": "SOFT_DOT", "lifetime": 1})", 8, -1},
    };
    // The step counts are pinned per case; for the last case, the one that makes no cell, the
    // count is only required to be within one of warmup * 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        Emitting e = emitting(signatureJSON(c.cells));
        EXPECT_EQ(e.emitter->warmup(), c.warmup);
        e.emitter->advance(0);
        if (c.steps >= 0) EXPECT_EQ(e.emitter->stepCount(), c.steps);
        else EXPECT_NEAR(double(e.emitter->stepCount()), c.warmup * 10, 1);
        EXPECT_EQ(e.emitter->time(), 0);
    }
}

TEST(SignatureEmitter, AdvanceStepsForwardAndReplaysOnAJumpBack) {
    Emitting e = emitting(signatureJSON(R"({"texture": "SOFT_DOT", "colors": [4294967295], "birthRate": 20})"));
    // With no lifetime there is no warmup, so 1 s costs 60 steps of 1/60 s.
    e.emitter->advance(1.0);
    EXPECT_EQ(e.emitter->stepCount(), 60);
    // Advancing to the current time takes no steps.
    e.emitter->advance(1.0);
    EXPECT_EQ(e.emitter->stepCount(), 60);
    // A jump back to 0.5 s replays from the start and adds 30 steps, for 90 in all. The state must
    // then equal a fresh emitter advanced straight to 0.5 s.
    e.emitter->advance(0.5);
    EXPECT_EQ(e.emitter->stepCount(), 90);
    Emitting fresh = emitting(signatureJSON(R"({"texture": "SOFT_DOT", "colors": [4294967295], "birthRate": 20})"));
    fresh.emitter->advance(0.5);
    expectSameState(*e.emitter, *fresh.emitter);
    // A non-finite time leaves everything as it was.
    e.emitter->advance(std::numeric_limits<double>::quiet_NaN());
    e.emitter->advance(std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.emitter->stepCount(), 90);
    expectSameState(*e.emitter, *fresh.emitter);
}

TEST(SignatureEmitter, JumpsBackResumeFromSnapshotsWithTheSamePicture) {
    const std::string node = signatureJSON(kSnow);
    Emitting a = emitting(node);
    // The 25 s run passes the 10 s mark, so a snapshot from there is available for the jump back.
    a.emitter->advance(25);
    const std::int64_t before = a.emitter->stepCount();
    a.emitter->advance(13.5);
    // 600 steps is 10 s at 60 steps per second, the most a resume from the 10-s snapshot can cost
    // to reach 13.5.
    EXPECT_LE(a.emitter->stepCount() - before, 600) << "from the 10-s snapshot, not from 0";
    Emitting b = emitting(node);
    b.emitter->advance(13.5);
    expectSameState(*a.emitter, *b.emitter);
    Emitting twin = emitting(node);
    twin.emitter->advance(13.5);
    // Two straight runs to the same time agree, so replay is deterministic before the snapshot
    // result is compared.
    expectSameState(*b.emitter, *twin.emitter);
    EXPECT_FALSE(a.emitter->particles().empty());

    // Forward again past states already simulated: same as the straight replay.
    a.emitter->advance(24.25);
    Emitting c = emitting(node);
    c.emitter->advance(24.25);
    expectSameState(*a.emitter, *c.emitter);
}

TEST(SignatureEmitter, TimeFoldsOntoTheEpoch) {
    // A 7-s loop: the epoch is 85 loops, 595 s.
    const std::string node = signatureJSON(kSnow);
    Emitting a = emitting(node, 412, 600, R"({"loopSeconds": 7})");
    // The epoch is the largest whole number of loops not above 600 s: 85 loops of 7 s is 595.
    EXPECT_EQ(a.emitter->epoch(), 595);
    Emitting b = emitting(node, 412, 600, R"({"loopSeconds": 7})");
    a.emitter->advance(3);
    b.emitter->advance(3 + 595);
    expectSameState(*a.emitter, *b.emitter);

    // A day of scene time costs what its folded time costs, and keeps at most 60 snapshots.
    Emitting day = emitting(node);
    Emitting folded = emitting(node);
    EXPECT_EQ(day.emitter->epoch(), 600);
    // 1e9 s folds onto its remainder modulo the 600-s epoch and costs only that remainder's steps.
    day.emitter->advance(1e9);
    folded.emitter->advance(1e9 - 600 * std::floor(1e9 / 600));
    EXPECT_EQ(day.emitter->stepCount(), folded.emitter->stepCount());
    expectSameState(*day.emitter, *folded.emitter);
    day.emitter->advance(599.99);
    EXPECT_LE(day.emitter->snapshotCount(), 60u);
    // 36 000 is 600 s at 60 steps per second; the other 80 leave room for the 7-s warmup's 70
    // tenth-second steps.
    EXPECT_LE(day.emitter->stepCount(), 36'000 + 80);

    // A period longer than 600 s is divided into equal parts.
    Emitting lengthy = emitting(node, 412, 600, R"({"loopSeconds": 1000})");
    // A 1000-s loop does not fit in 600, so the epoch is half of it, 500 s.
    EXPECT_EQ(lengthy.emitter->epoch(), 500);
}

TEST(SignatureEmitter, LeadingEdgeParticlesStartLeftOfTheCanvas) {
    Emitting e = emitting(signatureJSON(R"({"texture": "PETAL", "colors": [4294967295], "birthRate": 40,
                                            "lifetime": 2, "scale": 0.3})",
                                        "{}", R"("placement": "LEADING_EDGE")"),
                          1200, 800);
    e.emitter->advance(1);
    ASSERT_FALSE(e.emitter->particles().empty());
    // Density scales with width: d = 1200 / 412, about 2.91. The bound is 30d - min(480, 160d),
    // about 87 - 466, so every particle starts about 379 points left of the canvas.
    const double d = 1200.0 / 412;
    for (const auto& p : e.emitter->particles()) EXPECT_LE(p.x, 30 * d - std::min(0.4 * 1200, 160 * d));
}

TEST(SignatureEmitter, OnlySplashCellsDrawAThirteenthNumber) {
    const std::string rain = R"({"texture": "RAINDROP", "colors": [4294967295]})";
    Emitting splashing = emitting(signatureJSON(rain, R"({"splash": true})"));
    Emitting dry = emitting(signatureJSON(rain));
    // An emitter without cells starts from the same generator state and serves as a draw counter.
    Emitting counter = emitting("{}");
    ASSERT_TRUE(splashing.emitter->cells()[0].splash);
    ASSERT_FALSE(dry.emitter->cells()[0].splash);
    splashing.emitter->spawn(0);
    dry.emitter->spawn(0);
    // A spawn from a dry cell consumes exactly 12 unit draws, and a spawn from a splash cell one
    // more.
    for (int i = 0; i < 12; ++i) counter.emitter->nextUnit();
    EXPECT_EQ(dry.emitter->rng(), counter.emitter->rng());
    counter.emitter->nextUnit();
    EXPECT_EQ(splashing.emitter->rng(), counter.emitter->rng());
}

TEST(SignatureEmitter, SplashesRingOnTheLineAboveTheBottomAndStayWithinTheirCap) {
    Emitting e = emitting(signatureJSON(R"({"texture": "RAINDROP", "colors": [4294967295], "birthRate": 400,
                                            "lifetime": 4, "velocity": 900, "emissionLongitude": 1.5707963267948966,
                                            "scale": 0.5})",
                                        R"({"splash": true, "depthLayers": true})", R"("placement": "TOP_EDGE")"));
    // Splashes sit 4 points, scaled by density, above the canvas bottom.
    const double line = 600 - 4 * e.emitter->density();
    std::size_t most = 0;
    for (int frame = 1; frame <= 120; ++frame) {
        e.emitter->advance(frame / 60.0);
        most = std::max(most, e.emitter->splashes().size());
        // At most 28 splashes may be live at once on any frame, and the loop also requires that
        // cap to be reached.
        ASSERT_LE(e.emitter->splashes().size(), 28u);
        for (const auto& s : e.emitter->splashes()) ASSERT_EQ(s.y, line);
        for (const auto& p : e.emitter->particles())
            if (p.splashes) {
                // With depth layers, only particles of depth 1 or 2 make splashes.
                ASSERT_NE(e.emitter->cells()[static_cast<std::size_t>(p.cell)].depth, 0);
            }
    }
    EXPECT_EQ(most, 28u) << "the cap was reached";
}

TEST(SignatureEmitter, BirthsStopAtSixHundredEvenAtEndlessRates) {
    for (const char* rate : {"1e3", "1e300", "1e308"}) {
        SCOPED_TRACE(rate);
        // "1e308" with a tuning rate of 10 is an infinite rate.
        Emitting e = emitting(signatureJSON(std::string(R"({"texture": "SOFT_DOT", "colors": [4294967295],
                                            "lifetime": 5, "scale": 0.1, "birthRate": )") + rate + "}",
                                            R"({"birthRate": 10})"));
        e.emitter->advance(0.5);
        // The population stops at 600 within half a second and stays there after another half
        // second.
        EXPECT_EQ(e.emitter->particles().size(), 600u);
        e.emitter->advance(1.0);
        EXPECT_EQ(e.emitter->particles().size(), 600u);
    }
}

// ---- Drawing ----

std::string dotCell(const std::string& colour = "4294967295", const std::string& scale = "0.9523809523809523",
                    const std::string& extra = "") {
    // Scale 1 / 1.05 makes a texture pixel one point (D = 1 on a 412-wide canvas).
    return R"({"texture": "SOFT_DOT", "lifetime": 3, "colors": [)" + colour + R"(], "scale": )" + scale + extra + "}";
}

// A flipped canvas filled with the given colour, with each 0..255 channel converted to 0..1.
std::unique_ptr<BitmapContext> canvas(int width, int height, RGBA fill) {
    auto context = flippedCanvas(width, height);
    context->setFillColor({fill.r / 255.0, fill.g / 255.0, fill.b / 255.0, fill.a / 255.0});
    context->fillRect({0, 0, double(width), double(height)});
    return context;
}

TEST(SignatureEmitter, AParticleIsItsTextureCentredAtItsPositionWithItsOpacity) {
    // The colour is white at alpha 128; the centre pixel must carry 255 times the particle's
    // alpha.
    Emitting e = emitting(signatureJSON(dotCell("2164260863")));  // white at alpha 128
    e.emitter->spawn(0);
    const auto& p = e.emitter->particles().at(0);
    auto context = canvas(412, 600, {0, 0, 0, 0});
    e.emitter->draw(*context);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    const int expected = static_cast<int>(std::lround(255 * p.alpha));
    EXPECT_NEAR(pixel(*context, x, y).a, expected, 5);
    // Symmetric about the centre, nothing beyond the 64-point square.
    EXPECT_NEAR(pixel(*context, x - 16, y).a, pixel(*context, x + 16, y).a, 3);
    EXPECT_NEAR(pixel(*context, x, y - 16).a, pixel(*context, x, y + 16).a, 3);
    // These guards keep the samples on the canvas when the particle spawned near an edge.
    if (x + 40 < 412) {
        EXPECT_EQ(pixel(*context, x + 40, y).a, 0);
    }
    if (y + 40 < 600) {
        EXPECT_EQ(pixel(*context, x, y + 40).a, 0);
    }
}

TEST(SignatureEmitter, FadeOutHalvesTheOpacityHalfwayThroughTheFade) {
    Emitting e = emitting(signatureJSON(dotCell(), R"({"fadeOut": 1})"));
    e.emitter->spawn(0);
    auto fresh = canvas(412, 600, {0, 0, 0, 0});
    e.emitter->draw(*fresh);
    // 150 steps of 1/60 s bring the particle to 2.5 s of its 3-s life, halfway through the 1-s
    // fade-out.
    for (int i = 0; i < 150; ++i) e.emitter->step(1.0 / 60);
    const auto& p = e.emitter->particles().at(0);
    EXPECT_NEAR(p.age, 2.5, 1e-9);
    EXPECT_EQ(p.life, 3);
    auto late = canvas(412, 600, {0, 0, 0, 0});
    e.emitter->draw(*late);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    EXPECT_GT(pixel(*fresh, x, y).a, 240);
    // Halfway through the fade the centre has half its fresh opacity, within 2.
    EXPECT_NEAR(pixel(*late, x, y).a, pixel(*fresh, x, y).a / 2.0, 2);
}

TEST(SignatureEmitter, AdditiveCellsAddToTheCanvasNormalOnesCoverIt) {
    const std::string red = dotCell("4294901760");
    Emitting add = emitting(signatureJSON(red, "{}", R"("placement": "FULL_AREA", "blend": "ADDITIVE")"));
    Emitting normal = emitting(signatureJSON(red));
    add.emitter->spawn(0);
    normal.emitter->spawn(0);
    const auto& p = add.emitter->particles().at(0);
    auto added = canvas(412, 600, {128, 128, 128, 255});
    auto covered = canvas(412, 600, {128, 128, 128, 255});
    add.emitter->draw(*added);
    normal.emitter->draw(*covered);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    // On 128 grey, an additive red saturates the red channel at 255 and leaves green and blue at
    // 128. A normal red covers the grey completely.
    expectNear(pixel(*added, x, y), {255, 128, 128, 255}, 6, "additive");
    expectNear(pixel(*covered, x, y), {255, 0, 0, 255}, 6, "normal");
}

TEST(SignatureEmitter, AHaloGlowsBeneathTheParticle) {
    const std::string flake =
        R"({"texture": "SNOWFLAKE", "colors": [4294967295], "lifetime": 3, "scale": 0.9523809523809523})";
    Emitting haloed = emitting(signatureJSON(flake, R"({"haloScale": 3, "haloAlpha": 1})"), 1000, 800);
    Emitting bare = emitting(signatureJSON(flake), 1000, 800);
    haloed.emitter->spawn(0);
    bare.emitter->spawn(0);
    const auto& p = haloed.emitter->particles().at(0);
    // w is the drawn size of the 96-point texture at the particle's scale and density.
    const double w = haloed.emitter->density() * p.scale * 96;
    auto withHalo = canvas(1000, 800, {0, 0, 0, 255});
    auto without = canvas(1000, 800, {0, 0, 0, 255});
    haloed.emitter->draw(*withHalo);
    bare.emitter->draw(*without);
    // Beside the flake (whose arms reach 0.44 w), inside the halo (1.5 w).
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y - 0.7 * w);
    EXPECT_EQ(pixel(*without, x, y).r, 0);
    EXPECT_GT(pixel(*withHalo, x, y).r, 40);
    // The flake's centre stays white above it.
    expectNear(pixel(*withHalo, static_cast<int>(p.x), static_cast<int>(p.y)), {255, 255, 255, 255}, 2, "centre");
    keepFrame(*withHalo->makeImage(), "emitter-halo");
}

TEST(SignatureEmitter, AStraightFallingStreakStaysUprightAndStretchesAtMostThreePointTwoTimes) {
    Emitting e = emitting(signatureJSON(R"({"texture": "RAINDROP", "colors": [4294967295], "lifetime": 3,
                                            "scale": 0.9523809523809523, "velocity": 20000,
                                            "emissionLongitude": 1.5707963267948966})"),
                          412, 1200);
    e.emitter->spawn(0);
    const auto& p = e.emitter->particles().at(0);
    // A straight-down emission gives no horizontal velocity, so the streak should not turn.
    ASSERT_NEAR(p.vx, 0, 1e-9);
    auto context = canvas(412, 1200, {0, 0, 0, 0});
    e.emitter->draw(*context);
    int minX = 9999, maxX = -1, minY = 9999, maxY = -1;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 412; ++x)
            if (pixel(*context, x, y).a > 0) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    const double d = e.emitter->density();
    // The width may be at most the 14-point raindrop width at this scale, plus one pixel of
    // rounding.
    EXPECT_LE(maxX - minX + 1, static_cast<int>(std::ceil(14 * d * p.scale)) + 1) << "not turned";
    // At this speed the streak is stretched to its maximum: 88 points times the scale, times 3.2.
    EXPECT_NEAR(maxY - minY + 1, 88 * d * p.scale * 3.2, 3);
    EXPECT_NEAR((minY + maxY + 1) / 2.0, p.y, 2);
}

TEST(SignatureEmitter, ABandFadesItsEdgesAndHidesWhatLiesOutside) {
    // TOP_EDGE in a band starts 8 dp above the band's top, ± 20 dp: the first draws put it
    // 5.26 dp below the top, inside the 8-dp fade.
    const std::string band = R"({"top": 0.25, "bottom": 0.75})";
    Emitting top = emitting(signatureJSON(dotCell(), "{}", R"("placement": "TOP_EDGE")", band));
    top.emitter->spawn(0);
    const auto& p = top.emitter->particles().at(0);
    // The band spans 150 to 450 on a 600-point canvas, and the 8-point fade gives a linear alpha
    // fraction of (y - 150) / 8.
    const double expected = (p.y - 150) / 8;
    ASSERT_GT(expected, 0.5);
    ASSERT_LT(expected, 0.8);
    auto faded = canvas(412, 600, {0, 0, 0, 0});
    top.emitter->draw(*faded);
    EXPECT_NEAR(pixel(*faded, static_cast<int>(p.x), static_cast<int>(p.y)).a, 255 * expected, 7);

    // BOTTOM_EDGE starts below the band: nothing is drawn.
    Emitting bottom = emitting(signatureJSON(dotCell(), "{}", R"("placement": "BOTTOM_EDGE")", band));
    bottom.emitter->spawn(0);
    // A BOTTOM_EDGE start lies past the band bottom at 450, so the band hides it.
    ASSERT_GT(bottom.emitter->particles().at(0).y, 450);
    auto hidden = canvas(412, 600, {0, 0, 0, 0});
    bottom.emitter->draw(*hidden);
    // Sampling every third pixel is enough to catch any drawn dot, since a dot is wider than 3
    // points.
    for (int y = 0; y < 600; y += 3)
        for (int x = 0; x < 412; x += 3) ASSERT_EQ(pixel(*hidden, x, y).a, 0);
}

TEST(SignatureEmitter, ASplashIsAFlatRingWithARisingDrop) {
    Emitting e = emitting(signatureJSON(R"({"texture": "RAINDROP", "colors": [4294967295], "birthRate": 300,
                                            "lifetime": 4, "velocity": 1200, "emissionLongitude": 1.5707963267948966,
                                            "scale": 0.5})",
                                        R"({"splash": true})", R"("placement": "TOP_EDGE")"));
    const SignatureEmitter::Splash* ring = nullptr;
    // Searches frame by frame for a fresh ring, under 0.05 s old and at least 40 points from each
    // side, so both ends of the ring fit on the canvas.
    for (int frame = 1; frame < 120 && !ring; ++frame) {
        e.emitter->advance(frame / 60.0);
        for (const auto& s : e.emitter->splashes())
            if (s.age < 0.05 && s.x > 40 && s.x < 372) ring = &s;
    }
    ASSERT_TRUE(ring);
    // A copy is taken so that the checks below no longer read through a pointer into the emitter's
    // list.
    const SignatureEmitter::Splash s = *ring;
    auto context = canvas(412, 600, {0, 0, 0, 255});
    e.emitter->draw(*context);
    // The ring grows from a quarter of its radius to the full radius over 0.38 s; at age 0, e0 is
    // 1 and r is 0.25 times the radius.
    const double e0 = 1 - s.age / 0.38, r = s.radius * ((1 - e0 * e0) * 0.75 + 0.25);
    // The ring's left and right ends on the splash line, its top 0.32 r above it.
    EXPECT_GT(pixel(*context, static_cast<int>(std::lround(s.x - r)), static_cast<int>(s.y)).b, 60);
    // The - 1 picks the last pixel inside the ring's right end.
    EXPECT_GT(pixel(*context, static_cast<int>(std::lround(s.x + r)) - 1, static_cast<int>(s.y)).b, 60);
    keepFrame(*context->makeImage(), "emitter-rain");
}

// ---- In the compositor ----

TEST(SignatureEmitter, TheCompositorKeepsOneEmitterPerCanvasSize) {
    auto scene = sceneWith(solidImage(8, 8, {0, 0, 0, 255}), "{}", nullptr, {},
                           SceneNode::decode(signatureJSON(kSnow)));
    SceneRenderer renderer(scene);
    (void)renderer.render(100, 80, 1);
    // The first render creates an emitter sized to the 100 by 80 canvas.
    const auto first = renderer.signatureEmitter;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (Size{100, 80}));
    (void)renderer.render(100, 80, 2);
    // A change of scale alone keeps the same emitter; a change of width replaces it.
    EXPECT_EQ(renderer.signatureEmitter, first);
    (void)renderer.render(120, 80, 2);
    EXPECT_NE(renderer.signatureEmitter, first);
    EXPECT_EQ(renderer.signatureEmitter->size(), (Size{120, 80}));

    // A scene without a node leaves whatever emitter is there.
    SceneRenderer plain(sceneWith(solidImage(8, 8, {0, 0, 0, 255}), "{}"));
    // A scene without a signature node neither replaces nor clears an emitter it is given.
    plain.signatureEmitter = first;
    (void)plain.render(50, 50, 1);
    EXPECT_EQ(plain.signatureEmitter, first);
}

TEST(SignatureEmitter, TheCompositorDrawsParticlesOverTheArtworkUnderTheForeground) {
    // A left half of opaque red in front; white dots everywhere over a black master.
    const ImageRef foreground =
        paintedImage(40, 40, [](int x, int) { return x < 20 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 0, 0}; });
    auto scene = sceneWith(solidImage(8, 8, {0, 0, 0, 255}), "{}", nullptr, {},
                           SceneNode::decode(signatureJSON(dotCell("4294967295", "0.3", R"(, "birthRate": 200)"))),
                           foreground);
    SceneRenderer renderer(scene);
    // At 200 points the 40-wide foreground's left half covers x up to 100; x < 90 keeps the check
    // clear of the boundary.
    const ImageRef frame = renderer.render(200, 200, 2);
    int lit = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const RGBA px = pixel(*frame, x, y);
            // Opaque red must survive every dot, which shows the particles are drawn below the
            // foreground.
            if (x < 90) ASSERT_EQ(px, (RGBA{255, 0, 0, 255})) << x << "," << y;
            else if (x > 100 && px.g > 40) ++lit;
        }
    EXPECT_GT(lit, 100);
    keepFrame(*frame, "emitter-compositor");
}

}  // namespace
}  // namespace zorvik::test

// Rain in front of the scene: the glass model placed for version-2 packages, falling streaks for
// version-1 scenes; the drops the drawer places equal the ones worked out from the runner's life.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/package/loaded_scene.h"
#include "core/simulations/v2_rain_glass.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;

// Every rain test runs on the shared main-thread fixture from the modules test support.
class RainTest : public test::MainThreadTest {};

// One rain-glass entry shared by all three version-2 tests: a single pane inset 0.05 on each side,
// the light at u 0.7 and v 0, 300 beads and 8 runners.
const json kGlass = {{"panes", {test::box(0.05, 0.05, 0.95, 0.95)}},
                     {"light", {{"u", 0.7}, {"v", 0}}},
                     {"beads", 300},
                     {"runners", 8}};

// Builds a version-2 package and loads it back, so the renderer sees the rain entries exactly as a
// loaded scene carries them.
std::shared_ptr<LoadedScene> version2Rain(test::V2PackageBuilder& builder, const json& rain) {
    builder.setPNGMaster(64, 36);
    builder.document["period"] = 72;  // the glass needs a minute at least
    builder.document["rainGlass"] = rain;
    // Must come after every document field is set, because the load that follows reads the files
    // this call puts in the directory.
    builder.write();
    return LoadedScene::load(builder.directory());
}

// How many pixels of the canvas differ from its fill.
int changedPixels(const BitmapContext& canvas, test::RGBA fill) {
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) changed += test::pixel(canvas, x, y) != fill;
    return changed;
}

// The same checks run on a version-2 glass renderer and a version-1 streak renderer; each of the
// two draws should change pixels for one kind only.
TEST_F(RainTest, VersionTwoDrawsTheGlassAndVersionOneTheStreaks) {
    test::V2PackageBuilder builder;
    SceneRenderer glass(version2Rain(builder, json::array({kGlass})));
    SceneRenderer streaks(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack),
                                          json{{"rainGlass", {{{"region", test::box(0, 0, 1, 1)}, {"count", 60}}}}}.dump()));
    for (SceneRenderer* renderer : {&glass, &streaks}) {
        // The density comes from the renderer's own points-per-dp for a 160 by 90 frame, so both
        // renderers draw at the scale they would use on screen.
        renderer->density = renderer->pointsPerDp(160, 90, {0, 0, 160, 90});
        const bool v2 = renderer == &glass;
        // A fresh grey canvas before each draw makes every pixel count measure that draw alone.
        auto canvas = test::filledCanvas(160, test::palette::kGrey);
        renderer->drawRainStreaks(*canvas, {0, 0, 160, 90}, 30);
        EXPECT_EQ(changedPixels(*canvas, test::palette::kGrey) > 0, !v2) << "streaks, v2 " << v2;
        canvas = test::filledCanvas(160, test::palette::kGrey);
        renderer->drawRainGlass(*canvas, {0, 0, 160, 90}, 30);
        test::keepFrame(*canvas, v2 ? "rain-glass" : "rain-glass-v1");
        // More than 100 changed pixels is required of the glass, so a few stray pixels cannot pass
        // for a drawn model.
        EXPECT_EQ(changedPixels(*canvas, test::palette::kGrey) > 100, v2) << "glass, v2 " << v2;
        // Read after drawing, this shows that only the version-2 scene ends up holding rain
        // models.
        EXPECT_EQ(bool(renderer->rainModels), v2);
    }

    // An empty list builds no models.
    test::V2PackageBuilder empty;
    // An empty version-2 list still loads, but drawing it must leave rainModels unset.
    SceneRenderer none(version2Rain(empty, json::array()));
    auto canvas = test::filledCanvas(32, test::palette::kGrey);
    none.drawRainGlass(*canvas, {0, 0, 32, 18}, 1);
    EXPECT_FALSE(none.rainModels);
}

// Prepared images are cached in rainImages under a string key, one entry per combination of
// density and canvas scale.
TEST_F(RainTest, ImageMapsAreKeptPerDensityAndDeviceScale) {
    test::V2PackageBuilder builder;
    SceneRenderer renderer(version2Rain(builder, json::array({kGlass})));
    renderer.density = 1;
    auto canvas = test::flippedCanvas(80, 45);
    renderer.drawRainGlass(*canvas, {0, 0, 80, 45}, 30);
    // A second draw at another time with the same density and scale reuses the entry, so the map
    // still has one.
    renderer.drawRainGlass(*canvas, {0, 0, 80, 45}, 31);
    ASSERT_EQ(renderer.rainImages.size(), 1u);
    // The middle and last fields of the key follow the density and the canvas scale, as the later
    // keys show.
    EXPECT_TRUE(renderer.rainImages.count("0:1.0:1.0"));
    EXPECT_FALSE(renderer.rainImages.begin()->second.images.empty());
    // A canvas with a device scale of 2 adds a second key; changing the density to 1.5 then adds a
    // third.
    auto doubled = test::flippedCanvas(80, 45, 2);
    renderer.drawRainGlass(*doubled, {0, 0, 80, 45}, 30);
    renderer.density = 1.5;
    renderer.drawRainGlass(*doubled, {0, 0, 80, 45}, 30);
    EXPECT_TRUE(renderer.rainImages.count("0:1.0:2.0"));
    EXPECT_TRUE(renderer.rainImages.count("0:1.5:2.0"));
    EXPECT_EQ(renderer.rainImages.size(), 3u);
}

// The model's head, head film and residue drops, which the drawer places, against the same
// values worked out from the runner's life and its travel.
TEST_F(RainTest, TheModelsDropsAreTheOnesTheRunnersLifeGives) {
    // The model is built directly at 400 by 225 with the 72-s period, so its drops can be checked
    // without drawing.
    const V2RainGlass model(SceneNode::decode(kGlass.dump()), 400, 225, 72);
    // Smoothstep clamped to 0..1; for example smooth(0.5) = 0.25 * (3 - 1) = 0.5.
    const auto smooth = [](double x) {
        const double t = std::clamp(x, 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    // Direction from the point to the light, rounded to one of 24 sectors and wrapped into 0..23;
    // an angle of -pi/2 gives -6, which wraps to 18.
    const auto lightIndex = [&](double x, double y) {
        const long c = std::lround(std::atan2(model.light.y - y, model.light.x - x) / (2 * std::numbers::pi) * 24);
        return static_cast<int>(((c % 24) + 24) % 24);
    };
    int heads = 0, films = 0, residues = 0, swelling = 0;
    for (std::size_t slot = 0; slot < model.runnerSlots.size(); ++slot) {
        // Times are sampled every 0.37 s across the whole 72-s period, for every runner slot.
        for (double t = 0; t < 72; t += 0.37) {
            const auto [life, u] = model.runnerLife(static_cast<int>(slot), t);
            if (!life.active) continue;
            const auto [dist, speed] = life.travel(u);
            const double r = life.radius;
            const double vref = life.moves.front().speed;
            // g is the speed relative to the first move's speed, capped at 1; when that reference
            // speed is below 1, the raw speed is used, also capped at 1.
            const double g = vref >= 1 ? std::min(speed / vref, 1.0) : std::min(speed, 1.0);
            // Stretch factor. For speed 96, r 1 and g 1 it is 96 / 48 / 2 + 1 + 0.25 = 2.25, which
            // makes the head 1/1.5 wide and 1.5 tall times its swell.
            const double k = speed / 48 / (2 * r) + 1 + 0.25 * g;

            const auto head = model.headDrop(life, u);
            // A head drop exists exactly on the half-open span [appear, exit) of the runner's
            // life.
            ASSERT_EQ(bool(head), life.appear <= u && u < life.exit);
            if (head) {
                ++heads;
                // Before release the head swells from 0.82 to 1. The 0.01 floor keeps the divisor
                // non-zero when release equals appear.
                const double swell =
                    u < life.release
                        ? 0.82 + 0.18 * smooth((u - life.appear) / std::max(life.release - life.appear, 0.01))
                        : 1;
                swelling += u < life.release;
                const auto [x, slope] = life.sideOffset(dist);
                // The stretched head's centre sits half of r (k - 1) above the travelled distance;
                // with r 1 and k 2.25 that is 0.625.
                const double y = life.y0 + dist - 0.5 * r * (k - 1);
                EXPECT_NEAR(head->x, x, 1e-9);
                EXPECT_NEAR(head->y, y, 1e-9);
                EXPECT_NEAR(head->sx, swell / std::sqrt(k), 1e-9);
                EXPECT_NEAR(head->sy, swell * std::sqrt(k), 1e-9);
                EXPECT_NEAR(head->rotation, -0.8 * std::atan(slope), 1e-9);
                // The head fades in over the first 0.3 of u after it appears.
                EXPECT_NEAR(head->alpha, smooth((u - life.appear) / 0.3) * model.alpha, 1e-9);
                EXPECT_EQ(head->angle, lightIndex(x, y));
                // The glint is bucketed into floor(glint * 4) and clamped to 0..3.
                EXPECT_EQ(head->glint, std::min(std::max(static_cast<int>(std::floor(life.glint * 4)), 0), 3));
            }

            if (const auto film = model.tailFilm(life, u)) {
                ++films;
                // The film ends 0.75 r sqrt(k) behind the stretched head. It starts a further r
                // (1.6 g + 0.8) back: 2.4 r at full speed, 0.8 r at rest.
                const double e = dist - 0.5 * r * (k - 1) - 0.75 * r * std::sqrt(k);
                const double b = e - r * (1.6 * g + 0.8);
                EXPECT_NEAR(film->ax, life.sideOffset(b).first, 1e-9);
                EXPECT_NEAR(film->ay, life.y0 + b, 1e-9);
                EXPECT_NEAR(film->bx, life.sideOffset(e).first, 1e-9);
                EXPECT_NEAR(film->by, life.y0 + e, 1e-9);
                // The film's alpha ramps with relative speed and reaches the model's full alpha
                // from g = 0.35.
                EXPECT_NEAR(film->alpha, model.alpha * smooth(g / 0.35), 1e-9);
                EXPECT_NEAR(film->width, 1.32 * r, 1e-9);
                EXPECT_NEAR(film->narrow, 1 / std::sqrt(k), 1e-9);
                // The film's side is +1 when the light is at or to the right of the runner's
                // starting x, else -1.
                EXPECT_EQ(film->side, model.light.x >= life.x0 ? 1 : -1);
                EXPECT_TRUE(film->taper);
            }

            V2RainGlass::DropBuffer drops;
            // The buffer is indexed like life.residues, so slot j holds residue j or nothing.
            model.residueDrops(life, drops, u);
            for (std::size_t j = 0; j < life.residues.size(); ++j) {
                const auto& residue = life.residues[j];
                double a = 0;
                // The residue fades in over 0.15 after it appears and out between fade and end;
                // outside [appear, end) its alpha stays 0.
                if (residue.appear <= u && u < residue.end)
                    a = smooth((u - residue.appear) / 0.15) *
                        (1 - smooth((u - residue.fade) / (residue.end - residue.fade)));
                // Drops too faint to see, at alpha 0.004 or less, are left out of the buffer.
                ASSERT_EQ(bool(drops[j]), a > 0.004);
                if (!drops[j]) continue;
                ++residues;
                // The residue's track position is measured in steps. The index is clamped to
                // xs.size() - 2 so that i + 1 stays in range; for s = 2.5 this gives x = dx +
                // xs[2] + 0.5 * (xs[3] - xs[2]).
                const double s = std::max(residue.s, 0.0) / life.step;
                const std::size_t i = std::min(life.xs.size() - 2, static_cast<std::size_t>(std::floor(s)));
                const double x = residue.dx + life.xs[i] + (s - i) * (life.xs[i + 1] - life.xs[i]);
                EXPECT_NEAR(drops[j]->x, x, 1e-9);
                EXPECT_NEAR(drops[j]->y, life.y0 + residue.s, 1e-9);
                // Residue drops are drawn at 0.85 of the model's alpha.
                EXPECT_NEAR(drops[j]->alpha, a * model.alpha * 0.85, 1e-9);
                EXPECT_EQ(drops[j]->angle, lightIndex(x, life.y0 + residue.s));
            }
        }
    }
    // The walk met every kind, a head still swelling among them.
    EXPECT_GT(heads, 20);
    EXPECT_GT(films, 10);
    EXPECT_GT(residues, 10);
    EXPECT_GT(swelling, 0);
}

// A single streak with a 12-s loop, one cycle per loop and alpha 1, so the phase of its fall can
// be set exactly.
TEST_F(RainTest, AStreakFadesInOverTheFirstEightPercentOfItsFall) {
    const std::string scene = json{{"loopSeconds", 12}, {"rainGlass", {{{"region", test::box(0, 0, 1, 1)}, {"count", 1},
                                                                        {"seed", 5}, {"cyclesPerLoop", 1}, {"alpha", 1}}}}}
                                  .dump();
    SceneRenderer renderer(test::sceneWith(test::solidImage(8, 8, test::palette::kBlack), scene));
    renderer.density = 1;
    // The streak's phase offset, taken from the renderer's own samples for seed 5.
    const double a = renderer.randomSamples(5, 4)[0];
    // The streak's fall v = fract(t / 12 + a); the strongest alpha it leaves on a clear canvas.
    const auto strongest = [&](double v) {
        auto canvas = test::flippedCanvas(100, 400);
        // Solves fract(t / 12 + a) = v for t; with a = 0.3 and v = 0.5, t = 0.2 * 12 = 2.4.
        renderer.drawRainStreaks(*canvas, {0, 0, 100, 400}, (std::fmod(v - a + 1, 1)) * 12);
        int most = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 100; ++x) most = std::max(most, test::pixel(*canvas, x, y).a);
        return most;
    };
    // Mid-fall gives the full strength that the other phases are measured against.
    const int full = strongest(0.5);
    EXPECT_GT(full, 150);
    EXPECT_EQ(strongest(0), 0);
    // By 8 % of the fall the fade-in is complete, to within one alpha step.
    EXPECT_NEAR(strongest(0.08), full, 1);
    // Halfway through the fade-in the streak must still be clearly weaker than at full strength.
    EXPECT_LT(strongest(0.04), full - 30);
    EXPECT_LT(strongest(0.95), full - 30);  // and fades out over the last 12 %
}

}  // namespace
}  // namespace zorvik

/*
 * Checks how particle entries become layers. makeLayers builds a clipped container with one layer
 * per particle for each kind and format version, refuses some entries and empties others, and
 * shares and budgets raster marks through the scene resources. livingLayers returns an update
 * closure whose invisible particles are skipped unless forced, and its precomputed and direct pose
 * writers must agree. animations produces keyframe tracks that span one pass. Every entry comes
 * from one JSON template over the region 0.1 to 0.9, so region edges land on whole points of the
 * 200 × 150 view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_particle_layers.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_write_counters.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_random.h"
#include "core/layertree/switches_fixture.h"
#include "helpers/scene_motion.h"

namespace zorvik {
namespace {

// A view of width × height points showing an artwork of the same size: one point per dp when
// the reference width equals the width; a 12-second loop.
V2Motion motion(bool isV2, double width = 200, double height = 150, double referenceWidth = 200) {
    return test::sceneMotion({width, height}, referenceWidth, isV2);
}

// Count and seed are spliced in as raw JSON text, so a test can pass an unquoted exponent such as
// 1e12 or a quoted string such as "NaN" where a number belongs; extra is appended just before the
// closing brace.
SceneNode entry(const std::string& kind, const std::string& extra = "", const std::string& count = "3",
                const std::string& seed = "5") {
    return SceneNode::decode(R"({"kind":")" + kind + R"(","seed":)" + seed + R"(,"count":)" + count +
                             R"(,"sizeDp":4,"color":16777215,"alpha":1,)"
                             R"("region":{"left":0.1,"top":0.1,"right":0.9,"bottom":0.9})" + extra + "}");
}

class ParticleLayers : public test::EngineSwitchesTest {};

// Each case states whether particles draw as a raster mark (image contents, no sublayers) or as
// shape sublayers, how many shapes there are, and whether a stroke layer is recorded.
TEST_F(ParticleLayers, AnatomyOfMarksAndShapes) {
    struct Case {
        const char* kind;
        bool isV2;
        bool mark;
        std::size_t shapes;
        bool stroke;
    };
    // Version-2 snow and embers are marks, but the same kinds under version 1 become single
    // shapes. Star uses three shapes, and steam is the one kind with a stroke layer.
    const Case cases[] = {
        {"SNOW", true, true, 0, false},   {"EMBER", true, true, 0, false}, {"SNOW", false, false, 1, false},
        {"PETAL", true, false, 1, false}, {"STAR", true, false, 3, false}, {"RAIN", true, false, 1, false},
        {"STEAM", true, false, 1, true},  {"SEED", false, false, 1, false}, {"EMBER", false, false, 1, false},
    };
    for (const auto& c : cases) {
        auto parent = Layer::make();
        const auto set = V2Particles::makeLayers(entry(c.kind), motion(c.isV2), *parent, nullptr, 2);
        ASSERT_EQ(parent->sublayers().size(), 1u);
        const Layer& container = *parent->sublayers()[0];
        EXPECT_TRUE(container.masksToBounds());
        // The region in points: 0.1 × 200 = 20 and 0.1 × 150 = 15 at the origin, 0.8 × 200 = 160
        // by 0.8 × 150 = 120 in size.
        EXPECT_EQ(container.frame(), (Rect{20, 15, 160, 120}));
        ASSERT_EQ(set.layers.size(), 3u) << c.kind;
        for (std::size_t i = 0; i < 3; ++i) {
            const Layer& layer = *set.layers[i];
            EXPECT_EQ(layer.name(), "particle");
            EXPECT_EQ(layer.contents().empty(), !c.mark) << c.kind;
            EXPECT_EQ(layer.sublayers().size(), c.shapes) << c.kind;
            EXPECT_EQ(set.strokeLayers[i] != nullptr, c.stroke) << c.kind;
            if (c.mark) {
                EXPECT_EQ(layer.contentsScale(), 2);
                // The mark image is rasterised at the contents scale of 2, so its width in points
                // is half its pixel width.
                EXPECT_EQ(layer.bounds().width, (*layer.contents().image())->width() / 2.0);
            }
        }
    }
    // Version-1 snow: a circle of radius s / 2; steam's stroke starts at width s.
    auto parent = Layer::make();
    const auto snow = V2Particles::makeLayers(entry("SNOW"), motion(false), *parent, nullptr, 1);
    const auto& circle = static_cast<const ShapeLayer&>(*snow.layers[0]->sublayers()[0]);
    // The stroke width and the circle are both measured against set.sizes, the per-particle sizes
    // makeLayers reports alongside the layers.
    EXPECT_NEAR(circle.path()->controlBounds().width, snow.sizes[0], 1e-9);
    const auto steam = V2Particles::makeLayers(entry("STEAM"), motion(true), *parent, nullptr, 1);
    EXPECT_EQ(steam.strokeLayers[0]->lineWidth(), steam.sizes[0]);
}

TEST_F(ParticleLayers, RefusedAndDegenerateEntries) {
    auto parent = Layer::make();
    for (const char* kind : {"FIREFLY", "LEAF", "SMOKE", ""}) {
        // A refused kind throws before any container is added, which is why parent stays empty
        // after every throw.
        EXPECT_THROW(V2Particles::makeLayers(entry(kind), motion(true), *parent, nullptr, 1), MotionError) << kind;
        EXPECT_TRUE(parent->sublayers().empty());
    }
    const auto none = V2Particles::makeLayers(entry("SNOW", "", "0"), motion(true), *parent, nullptr, 1);
    EXPECT_TRUE(none.layers.empty());
    // A count of zero is not refused: the container is still added, just with no particles in it.
    EXPECT_EQ(parent->sublayers().size(), 1u);
    // Unchecked version-1 counts: skipped, clamped, skipped.
    for (const auto& [count, layers] : {std::pair{"-1", 0u}, {"1e12", 4096u}, {"\"NaN\"", 0u}}) {
        // The seed of 1e40 goes along with each count; a huge count is capped at 4096 layers,
        // while negative and non-numeric counts produce none.
        const auto set = V2Particles::makeLayers(entry("STAR", "", count, "1e40"),
                                                 motion(false), *parent, nullptr, 1);
        EXPECT_EQ(set.layers.size(), layers) << count;
    }
}

TEST_F(ParticleLayers, MarksShareWithinAnApplyAndStayInsideTheirBudget) {
    V2SceneResources resources;
    auto a = Layer::make(), b = Layer::make();
    const SceneNode snow = entry("SNOW");
    // Both calls share one resources object, so the second reuses the first call's mark images
    // instead of drawing its own.
    const auto first = V2Particles::makeLayers(snow, motion(true), *a, &resources, 2);
    const auto second = V2Particles::makeLayers(snow, motion(true), *b, &resources, 2);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(*first.layers[i]->contents().image(), *second.layers[i]->contents().image());
    // One mark per particle for three particles, keyed by kind and colour at the front of the key.
    EXPECT_EQ(resources.images.size(), 3u);
    EXPECT_EQ(resources.images.begin()->first.rfind("mark:SNOW:16777215.0:", 0), 0u);

    // 64 embers of 100 dp on a 3840-point-wide view at scale 2 would ask for gigabytes.
    auto big = Layer::make();
    const SceneNode embers = SceneNode::decode(
        R"({"kind":"EMBER","seed":3,"count":64,"sizeDp":100,"region":{"left":0,"top":0,"right":1,"bottom":1}})");
    // With a reference width of 1536 on a 3840-point view, one dp is 2.5 points, which is the
    // factor passed to markMetrics below. At 100 dp and scale 2 the unbudgeted marks would be far
    // past the budget.
    const auto set = V2Particles::makeLayers(embers, motion(true, 3840, 2160, 1536), *big, nullptr, 2);
    double bytes = 0;
    // Seed 3, and 320 values for 64 particles, which is five values per particle.
    const auto values = V2Random::sequence(3, 320);
    for (std::size_t i = 0; i < set.layers.size(); ++i) {
        const Layer& layer = *set.layers[i];
        const ImageRef mark = *layer.contents().image();
        EXPECT_LE(mark->width(), 1024);
        EXPECT_LE(mark->height(), 1024);
        // A contents scale below the display scale of 2 shows the mark was shrunk to stay within
        // its caps and budget.
        EXPECT_LT(layer.contentsScale(), 2);
        bytes += 4.0 * mark->width() * mark->height();
        // Bounds in points are what the display scale would give, up to a pixel's rounding.
        const auto m = V2Particles::markMetrics(embers, int(i), values, 12, set.region, 2.5);
        const Size full = V2Particles::markPixelSize(embers, m.size, m.stretch, 2);
        // The tolerance allows one mark pixel at the reduced scale plus half a point of rounding.
        EXPECT_NEAR(layer.bounds().width, full.width / 2, 1 / layer.contentsScale() + 0.5);
        EXPECT_NEAR(layer.bounds().height, full.height / 2, 1 / layer.contentsScale() + 0.5);
    }
    EXPECT_LE(bytes, V2Particles::markBudgetBytes);
}

TEST_F(ParticleLayers, GuardsSkipInvisibleParticlesUnlessForced) {
    auto parent = Layer::make();
    // One general-formula particle: alpha is sin²(πp), zero at p = 0.
    const SceneNode star = entry("STAR", "", "1");
    // A single particle, so layer is the one particle inside the container.
    const auto update = V2Particles::livingLayers(star, motion(true), *parent, nullptr, 1);
    const Layer& layer = *parent->sublayers()[0]->sublayers()[0];
    const double r0 = V2Random::sequence(5, 5)[0];
    // The particle's phase is offset by r0 over the 12 s loop, so at t = (1 − r0) × 12 the phase
    // wraps to exactly 0, where sin² is 0.
    const double dark = (1 - r0) * 12;  // p = 0
    update(dark, true);
    EXPECT_EQ(layer.opacity(), 0);
    V2Diagnostics::setCounting(true);
    V2WriteCounters::reset();
    // Counting was switched on and the counters reset just above, so only this unforced call is
    // measured: the particle is invisible, and nothing is written.
    update(dark + 0.0, false);
    EXPECT_EQ(V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::particle)], 0);
    update(dark, true);
    // Forcing writes the invisible particle anyway, and the counter reads 3 after this call.
    EXPECT_EQ(V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::particle)], 3);
    // Three seconds on is a quarter loop, so p = 0.25 and sin²(π/4) = 0.5, which is above zero.
    update(dark + 3, false);  // visible again: written
    EXPECT_GT(layer.opacity(), 0);
}

// Switching the precomputed form off changes how poses are found, not what is written.
TEST_F(ParticleLayers, PrecomputedAndDirectWritersAgree) {
    for (const char* kind : {"SNOW", "EMBER"}) {
        auto fast = Layer::make(), direct = Layer::make();
        const auto prepared = V2Particles::livingLayers(entry(kind), motion(true), *fast, nullptr, 1);
        // The switch is turned back on before any update, so computed keeps the direct form it was
        // built with, and later tests see the default.
        V2Diagnostics::setParticlePrecompute(false);
        const auto computed = V2Particles::livingLayers(entry(kind), motion(true), *direct, nullptr, 1);
        V2Diagnostics::setParticlePrecompute(true);
        // 3600.1 s checks that both writers fold a late time into the loop the same way.
        for (const double t : {0.5, 7.25, 3600.1}) {
            prepared(t, true);
            computed(t, true);
            for (std::size_t i = 0; i < 3; ++i) {
                const Layer& a = *fast->sublayers()[0]->sublayers()[i];
                const Layer& b = *direct->sublayers()[0]->sublayers()[i];
                EXPECT_NEAR(a.position().x, b.position().x, 1e-9) << kind << " " << t;
                EXPECT_NEAR(a.position().y, b.position().y, 1e-9) << kind << " " << t;
                EXPECT_NEAR(a.opacity(), b.opacity(), 1e-6) << kind << " " << t;
                EXPECT_NEAR(a.transform().m11, b.transform().m11, 1e-12) << kind << " " << t;
            }
        }
    }
}

// The first key of every track is the start of the pass and the last key its end.
TEST_F(ParticleLayers, KeyframeTracksRunFromTheStartToTheEndOfThePass) {
    for (const bool isV2 : {false, true}) {
        for (const auto kind : V2Particles::particleKinds) {
            auto parent = Layer::make();
            const SceneNode node = entry(std::string(kind), R"(,"cyclesPerLoop":2)", "8");
            // cyclesPerLoop of 2 on the 12 s loop gives the 6 s duration checked below.
            V2Particles::animations(node, motion(isV2), *parent, 100, 1);
            const auto& layers = parent->sublayers()[0]->sublayers();
            ASSERT_EQ(layers.size(), 8u);
            const auto values = V2Random::sequence(5, 40);
            for (std::size_t i = 0; i < layers.size(); ++i) {
                const std::string what = std::string(kind) + (isV2 ? " v2 " : " v1 ") + std::to_string(i);
                const auto* position = layers[i]->animation("position");
                const auto* opacity = layers[i]->animation("opacity");
                ASSERT_TRUE(position && opacity) << what;
                // 121 keys give 120 equal steps over the pass, so key 60 is its midpoint.
                EXPECT_EQ(position->values.size(), 121u);
                EXPECT_EQ(position->duration, 6);
                // Each particle's first random value, scaled by the duration, sets where in the
                // pass its track starts.
                EXPECT_NEAR(position->timeOffset, 6 * values[5 * i], 1e-12);
                const Point first = std::get<Point>(position->values.front());
                const Point last = std::get<Point>(position->values.back());
                const double a0 = std::get<double>(opacity->values.front()), a1 = std::get<double>(opacity->values.back());
                const std::string k(kind);
                if (isV2 && k == "SNOW") {
                    EXPECT_GT(last.y - first.y, 0.6 * 0.6 * (120 - 2 * 0.8 * 10)) << what;  // a whole fall span
                    EXPECT_EQ(a0, 0);
                    EXPECT_NEAR(a1, 0, 1e-12);
                } else if (isV2 && k == "EMBER") {
                    EXPECT_LT(last.y, first.y) << what;
                    EXPECT_EQ(std::get<double>(layers[i]->animation("transform.scale.x")->values.back()), 0.65) << what;
                    EXPECT_EQ(std::get<double>(layers[i]->animation("transform.scale.y")->values.front()), 1) << what;
                } else {
                    EXPECT_NEAR(a0, 0, 1e-12) << what;
                    EXPECT_NEAR(a1, 0, 1e-12) << what;
                    // For the general formula, sin²(πp) is 0 at both ends and 1 at p = 0.5, the
                    // middle key.
                    EXPECT_NEAR(std::get<double>(opacity->values[60]), 1, 1e-12) << what;
                    if (k == "STAR") continue;
                    const bool rises = k == "EMBER" || k == "STEAM" || k == "SEED";
                    // Rising kinds travel from the region's bottom, 120 points down, to its top,
                    // and falling kinds travel the other way; star has no such path.
                    EXPECT_NEAR(first.y, rises ? 120 : 0, 1e-9) << what;
                    EXPECT_NEAR(last.y, rises ? 0 : 120, 1e-9) << what;
                }
                if (k == "PETAL") {
                    const auto& rotation = layers[i]->animation("transform.rotation.z")->values;
                    EXPECT_NEAR(std::get<double>(rotation.back()) - std::get<double>(rotation.front()),
                                2 * std::numbers::pi, 1e-9);
                }
                if (k == "STEAM") {
                    const auto* width = static_cast<const Layer&>(*layers[i]->sublayers()[0]).animation("lineWidth");
                    ASSERT_TRUE(width);
                    // Over the pass, the steam stroke grows to twice its starting width.
                    EXPECT_NEAR(std::get<double>(width->values.back()), 2 * std::get<double>(width->values.front()), 1e-9);
                }
            }
        }
    }
}

}  // namespace
}  // namespace zorvik

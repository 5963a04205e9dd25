// The rain glass layers: what the writers put into the layers, what they skip, and the order of
// the layers in each pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "rain_layers_fixture.h"

namespace zorvik {
namespace {

using test::RainScene;
using test::rainModel;
using test::rainSpec;

// calls counts every property write the rain writers make. changes counts only the writes that
// altered a value, as the repeated forced update below expects calls but no changes.
std::int64_t rainCalls() { return V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::rain)]; }
std::int64_t rainChanges() { return V2WriteCounters::changes()[v2_layer_class::rawValue(V2LayerClass::rain)]; }

// Each counting test starts with diagnostics reset, counting switched on and the write counters at
// zero, and diagnostics are reset again afterwards so counting does not carry into other tests.
class Counting : public ::testing::Test {
protected:
    void SetUp() override {
        V2Diagnostics::resetAll();
        V2Diagnostics::setCounting(true);
        V2WriteCounters::reset();
    }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

// Every drawable the model has at a time, flattened in the writers' order, with the layer that
// shows it.
struct Shown {
    // The layer that shows this drawable, whether or not anything is drawn there.
    LayerRef layer;
    // Set for beads, heads and residues when the model draws one at this time.
    std::optional<V2RainGlass::Drop> drop;
    // Set for trail films and tails when the model draws one. When both drop and film are empty,
    // the layer must be hidden.
    std::optional<V2RainGlass::Film> film;
    bool isFilm = false;
};

// Reads the model directly rather than the layers, in the writers' order: every bead slot, then
// for each runner its head, trailSegments films, tail and residueCount residues. Each entry pairs
// with the layer at the same index in the Layers tables.
std::vector<Shown> drawables(const V2RainGlass& model, const V2RainGlass::Layers& layers, double t) {
    std::vector<Shown> shown;
    for (std::size_t i = 0; i < model.beadSlots.size(); ++i)
        shown.push_back({layers.beads[i], model.beadDrop(static_cast<int>(i), t), std::nullopt, false});
    for (std::size_t r = 0; r < model.runnerSlots.size(); ++r) {
        // runnerLife gives the runner's current life and its local time within it, and the head,
        // films, tail and residues are all read from that pair.
        const auto [life, local] = model.runnerLife(static_cast<int>(r), t);
        shown.push_back({layers.heads[r], model.headDrop(life, local), std::nullopt, false});
        V2RainGlass::FilmBuffer films;
        life.films(films, local, model);
        for (std::size_t k = 0; k < V2RainGlass::trailSegments; ++k)
            shown.push_back({layers.films[r][k], std::nullopt, films[k], true});
        shown.push_back({layers.tails[r], std::nullopt, model.tailFilm(life, local), true});
        V2RainGlass::DropBuffer residues;
        model.residueDrops(life, residues, local);
        for (std::size_t j = 0; j < V2RainGlass::residueCount; ++j)
            shown.push_back({layers.residues[r][j], residues[j], std::nullopt, false});
    }
    return shown;
}

TEST_F(Counting, AForcedUpdateWritesEveryPropertyOfWhatIsVisibleAndHidesTheRest) {
    const auto model = rainModel();
    RainScene scene(model, true);
    const double t = 7.3;
    scene.update(true, t);

    // A fresh model answers the same drawables (its reads do not depend on what was read before).
    const auto reference = rainModel();
    int visible = 0, hidden = 0;
    for (const Shown& s : drawables(*reference, *scene.layers, t)) {
        const Layer& layer = *s.layer;
        if (s.drop) {
            ++visible;
            // 1 and 2 are the density and scale that RainScene passes by default, so this should
            // be the very image the writer chose.
            const ImageRef image = model->dropImage(*s.drop, *scene.layers->cache, 1, 2);
            ASSERT_TRUE(image);
            EXPECT_EQ(*layer.contents().image(), image);
            EXPECT_FLOAT_EQ(static_cast<float>(layer.opacity()), static_cast<float>(s.drop->alpha));
            // Bounds are in points, so an image of 2 pixels per point shows at half its pixel
            // width.
            EXPECT_DOUBLE_EQ(layer.bounds().width, image->width() / 2.0);
            // dropFrame is in view points, while the layer sits inside its pane container, so the
            // pane's origin is subtracted before comparing positions.
            const Rect f = V2RainGlass::dropFrame(*s.drop, image->width(), image->height(), {0, 0, 200, 120}, 1, 2, true);
            const Rect pane = scene.layers->containers[0]->frame();
            const Rect pane1 = scene.layers->containers[1]->frame();
            const bool first = layer.superlayer() == scene.layers->containers[0];
            const Rect& c = first ? pane : pane1;
            EXPECT_NEAR(layer.position().x, f.midX() - c.x, 1e-9);
            EXPECT_NEAR(layer.position().y, f.midY() - c.y, 1e-9);
        } else if (s.film) {
            ++visible;
            EXPECT_TRUE(layer.contents().image());
            EXPECT_FLOAT_EQ(static_cast<float>(layer.opacity()), static_cast<float>(s.film->alpha));
            EXPECT_DOUBLE_EQ(layer.bounds().height, s.film->placement({0, 0, 200, 120}, 1).length);
        } else {
            ++hidden;
            EXPECT_EQ(layer.opacity(), 0);
        }
    }
    // Both branches must run many times, or the write count below would prove little.
    ASSERT_GT(visible, 20);
    ASSERT_GT(hidden, 20);
    // Contents, bounds, position, transform and opacity of each visible drawable, opacity alone
    // of each hidden one.
    EXPECT_EQ(rainCalls(), 5 * visible + hidden);

    // A second forced update at the same time writes everything again, and changes nothing.
    V2WriteCounters::reset();
    scene.update(true, t);
    EXPECT_EQ(rainCalls(), 5 * visible + hidden);
    // The values written equal those already held, so the counters record the calls but no
    // changes.
    EXPECT_EQ(rainChanges(), 0);
}

// The opacity and narrowing thresholds of the writers: a change just below leaves the layer
// alone, just above it is written.
TEST_F(Counting, ThresholdsOfTheWriters) {
    const auto model = rainModel();
    RainScene scene(model, true);
    V2RainGlass::Layers& layers = *scene.layers;
    const V2RainGlass::Drop drop{50, 60, 2, 3, 1, 1, 1, 0, 0.5};
    const V2RainGlass::Film film{50, 40, 51, 48, 0.5, 1.5, 0.8, 1, false};

    struct Case {
        const char* name;
        double epsilon;  // the drop writer's threshold; 0 for the film writer
        double alpha = 0;
        double narrow = 0;
        bool opacityWritten = false;
        bool boundsWritten = false;
    };
    // Each below/above pair straddles one threshold: bead alpha between 0.034 and 0.036, head
    // between 0.0019 and 0.0021, residue between 0.019 and 0.021, film opacity between 0.0039 and
    // 0.0041, and film narrowing between 0.003 and 0.005.
    const Case cases[] = {
        {"bead below", V2RainGlass::Layers::beadEpsilon, 0.034, 0, false, false},
        {"bead above", V2RainGlass::Layers::beadEpsilon, 0.036, 0, true, false},
        {"head below", V2RainGlass::Layers::headEpsilon, 0.0019, 0, false, false},
        {"head above", V2RainGlass::Layers::headEpsilon, 0.0021, 0, true, false},
        {"residue below", V2RainGlass::Layers::residueEpsilon, 0.019, 0, false, false},
        {"residue above", V2RainGlass::Layers::residueEpsilon, 0.021, 0, true, false},
        {"film opacity below", 0, 0.0039, 0, false, false},
        {"film opacity above", 0, 0.0041, 0, true, false},
        {"film narrowing 0.003", 0, 0, 0.003, false, false},
        {"film narrowing 0.005", 0, 0, 0.005, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = Layer::make();
        if (c.epsilon > 0) {
            std::optional<V2RainGlass::Drop> state;
            // The first write sets the layer and its state. The counters are reset after it, so
            // only the second write is counted.
            layers.writeDrop(*layer, drop, state, 0, false, c.epsilon);
            const Rect bounds = layer->bounds();
            V2RainGlass::Drop next = drop;
            next.alpha += c.alpha;
            V2WriteCounters::reset();
            layers.writeDrop(*layer, next, state, 0, false, c.epsilon);
            EXPECT_EQ(rainCalls(), c.opacityWritten ? 1 : 0);
            // Both starting alphas are 0.5, so an unwritten layer keeps 0.5.
            EXPECT_FLOAT_EQ(static_cast<float>(layer->opacity()), static_cast<float>(c.opacityWritten ? next.alpha : 0.5));
            // The state lags the truth by less than the threshold.
            EXPECT_LT(std::abs(state->alpha - next.alpha), c.epsilon);
            // Changing only alpha must never touch the bounds.
            EXPECT_EQ(layer->bounds(), bounds);
        } else {
            std::optional<V2RainGlass::Film> state;
            layers.writeFilm(*layer, film, state, 0, false);
            const Rect bounds = layer->bounds();
            V2RainGlass::Film next = film;
            next.alpha += c.alpha;
            next.narrow += c.narrow;
            V2WriteCounters::reset();
            layers.writeFilm(*layer, next, state, 0, false);
            EXPECT_EQ(layer->opacity() != 0.5, c.opacityWritten);
            EXPECT_EQ(layer->bounds() != bounds, c.boundsWritten);
            if (c.boundsWritten) {
                // When the bounds are rewritten, the state takes the new narrowing exactly rather
                // than lagging it.
                EXPECT_DOUBLE_EQ(state->narrow, next.narrow);
            }
            // Only a change below both film thresholds guarantees that nothing is written.
            if (!c.boundsWritten && !c.opacityWritten) {
                EXPECT_EQ(rainCalls(), 0);
            }
        }
    }
}

// A bead slot whose bead is absent costs nothing until its steady time, and its next cycle is
// picked up on time; whenever the slot is written, the layer shows the bead within the bead
// threshold.
TEST_F(Counting, ADryBeadCostsNoWritesUntilItsNextCycle) {
    // One bead and no runners, so every rain write in this test belongs to bead slot 0.
    const auto model = rainModel(rainSpec(1, 0));
    RainScene scene(model, true);
    const auto reference = rainModel(rainSpec(1, 0));
    scene.update(true, 0);
    int quietTicks = 0, appearances = 0;
    // 24 seconds at 15 ticks per second walks two whole 12-second periods.
    for (int k = 1; k <= 15 * 24; ++k) {
        const double t = k / 15.0;
        // Read before the update: this is the time until which the slot may be skipped, as set by
        // the previous tick.
        const double steady = scene.layers->beadSteady[0];
        const bool wasVisible = scene.layers->beadState[0].has_value();
        V2WriteCounters::reset();
        scene.layers->updateBeads(false, t);
        if (steady > t) {
            EXPECT_EQ(rainCalls(), 0) << t;
            // Only skipped ticks where the slot was already hidden count as quiet, which shows the
            // absent bead costs nothing.
            quietTicks += !wasVisible;
            continue;
        }
        const auto drop = reference->beadDrop(0, t);
        EXPECT_EQ(scene.layers->beads[0]->opacity() > 0, drop.has_value()) << t;
        if (drop) {
            appearances += !wasVisible;
            // The tolerance of 0.035 sits inside the bead threshold range tested above.
            EXPECT_LT(std::abs(scene.layers->beads[0]->opacity() - drop->alpha), 0.035) << t;
        }
    }
    // These lower bounds make sure that both the quiet stretches and the reappearances were
    // actually reached.
    EXPECT_GT(quietTicks, 30);
    EXPECT_GT(appearances, 2);
}

// Ticked forward, every layer shows its drawable within its threshold, and nothing is shown
// that the model no longer draws: a runner's new cycle hides the films of its old life.
TEST_F(Counting, TickedLayersFollowTheModelAndANewCycleClearsStaleFilms) {
    // Long trails on short cycles: films are still showing when their runner starts a new life.
    auto spec = rainSpec(40, 4);
    // A 6-second trail on a 3-second runner cycle keeps films visible when a runner restarts.
    spec["trailSeconds"] = 6;
    spec["runnerSeconds"] = 3;
    const auto model = rainModel(spec);
    RainScene scene(model, true);
    const auto reference = rainModel(spec);
    scene.update(true, 0);
    int filmsHiddenByNewCycle = 0;
    std::vector<std::int64_t> cycles(model->runnerSlots.size());
    // Each runner's cycle at time 0, so changes of cycle can be noticed tick by tick.
    for (std::size_t r = 0; r < cycles.size(); ++r) cycles[r] = V2RainGlass::cycle(model->runnerSlots[r], 0);
    // 14 seconds at 30 ticks per second, with beads updated only on even ticks.
    for (int k = 1; k <= 30 * 14; ++k) {
        const double t = k / 30.0;
        // The steady times are copied before the update, because the bead check below needs the
        // values the update saw.
        std::vector<double> beadSteady = scene.layers->beadSteady;
        std::vector<int> filmsBefore(cycles.size());
        for (std::size_t r = 0; r < cycles.size(); ++r)
            for (const auto& f : scene.layers->filmState[r]) filmsBefore[r] += f.has_value();
        scene.layers->updateRunners(false, t);
        if (k % 2 == 0) scene.layers->updateBeads(false, t);
        for (std::size_t r = 0; r < cycles.size(); ++r) {
            const auto c = V2RainGlass::cycle(model->runnerSlots[r], t);
            // A change of cycle while films were showing is the case under test. The opacity check
            // below then requires the films of the old life to be hidden if the model no longer
            // draws them.
            if (c != cycles[r] && filmsBefore[r] > 0) ++filmsHiddenByNewCycle;
            cycles[r] = c;
        }
        // The time of the latest even tick, when beads were last written. For example, k = 7 gives
        // 6/30 = 0.2.
        const double beadTime = (k - k % 2) / 30.0;
        for (const Shown& s : drawables(*reference, *scene.layers, t)) {
            if (std::find(scene.layers->beads.begin(), scene.layers->beads.end(), s.layer) != scene.layers->beads.end())
                continue;  // checked below at the bead tick's time
            const std::optional<double> alpha = s.drop ? std::optional(s.drop->alpha)
                                                : s.film ? std::optional(s.film->alpha)
                                                         : std::nullopt;
            ASSERT_EQ(s.layer->opacity() > 0, alpha.has_value()) << t;
            if (alpha) {
                EXPECT_LT(std::abs(s.layer->opacity() - *alpha), 0.035) << t;
            }
        }
        // A bead slot is checked on the ticks that write it; in between it waits for its steady time.
        for (std::size_t i = 0; k % 2 == 0 && i < model->beadSlots.size(); ++i) {
            // A slot still waiting for its steady time was not written at this tick, so it is not
            // compared.
            if (beadSteady[i] > beadTime) continue;
            const auto drop = reference->beadDrop(static_cast<int>(i), beadTime);
            ASSERT_EQ(scene.layers->beads[i]->opacity() > 0, drop.has_value()) << beadTime;
        }
    }
    EXPECT_GT(filmsHiddenByNewCycle, 0);
}

// With beadsAsLayers false, every bead entry is one placeholder layer that has no superlayer, so
// bead updates have nothing to write.
TEST_F(Counting, WithBeadsOnTheGPUNoBeadLayersExistAndBeadUpdatesDoNothing) {
    const auto model = rainModel();
    RainScene scene(model, false);
    for (const LayerRef& pane : scene.layers->containers)
        for (const LayerRef& child : pane->sublayers()) EXPECT_NE(child->name(), "rainBead");
    for (const LayerRef& bead : scene.layers->beads) EXPECT_EQ(bead, scene.layers->placeholder);
    EXPECT_EQ(scene.layers->placeholder->superlayer(), nullptr);
    scene.layers->updateBeads(true, 3);
    EXPECT_EQ(rainCalls(), 0);
}

TEST(RainGlassLayers, PanesHoldTheirChildrenInTheTablesOrder) {
    const auto model = rainModel();
    for (const bool beadsAsLayers : {true, false}) {
        // The artwork origin is (10, 20) at density 2, so each pane's frame is that origin plus
        // twice its dp rect. For example, a pane at x = 10 dp sits at 10 + 20 = 30.
        RainScene scene(model, beadsAsLayers, 2, {10, 20, 400, 240}, 2);
        const auto& containers = scene.layers->containers;
        ASSERT_EQ(containers.size(), 2u);
        ASSERT_EQ(scene.host->sublayers().size(), 2u);
        for (std::size_t p = 0; p < containers.size(); ++p) {
            const Layer& pane = *containers[p];
            EXPECT_EQ(pane.name(), "rainPane");
            EXPECT_TRUE(pane.masksToBounds());
            const Rect dp = model->panes[p];
            const Rect frame = pane.frame();
            EXPECT_NEAR(frame.x, 10 + 2 * dp.x, 1e-9);
            EXPECT_NEAR(frame.y, 20 + 2 * dp.y, 1e-9);
            EXPECT_NEAR(frame.width, 2 * dp.width, 1e-9);
            EXPECT_NEAR(frame.height, 2 * dp.height, 1e-9);

            const auto& runners = model->runnersByPane[p];
            const auto& beads = model->beadsByPane[p];
            // Back to front: every film of the pane's runners, then beads (only when they are
            // layers), residues, tails, and finally heads on top.
            std::vector<LayerRef> expected;
            for (const int r : runners)
                for (const LayerRef& l : scene.layers->films[static_cast<std::size_t>(r)]) expected.push_back(l);
            if (beadsAsLayers)
                for (const int i : beads) expected.push_back(scene.layers->beads[static_cast<std::size_t>(i)]);
            for (const int r : runners)
                for (const LayerRef& l : scene.layers->residues[static_cast<std::size_t>(r)]) expected.push_back(l);
            for (const int r : runners) expected.push_back(scene.layers->tails[static_cast<std::size_t>(r)]);
            for (const int r : runners) expected.push_back(scene.layers->heads[static_cast<std::size_t>(r)]);
            ASSERT_EQ(pane.sublayers(), expected);

            std::vector<std::string> names;
            for (const LayerRef& l : pane.sublayers()) {
                // Runs of equal names are collapsed, so names lists the groups in the order they
                // occur.
                if (names.empty() || names.back() != l->name()) names.push_back(l->name());
                EXPECT_EQ(l->opacity(), 0);
                EXPECT_EQ(l->contentsScale(), 2);
            }
            const std::vector<std::string> order =
                beadsAsLayers ? std::vector<std::string>{"rainTrail", "rainBead", "rainResidue", "rainTail", "rainRunner"}
                              : std::vector<std::string>{"rainTrail", "rainResidue", "rainTail", "rainRunner"};
            EXPECT_EQ(names, order);
            // Each runner owns a head, a tail, trailSegments films and residueCount residues, and
            // together these make 28 layers.
            EXPECT_EQ(pane.sublayers().size(), 28 * runners.size() + (beadsAsLayers ? beads.size() : 0));
        }
    }
}

}  // namespace
}  // namespace zorvik

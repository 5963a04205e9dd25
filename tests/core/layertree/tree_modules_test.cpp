// The simulated and sky modules of a tree: which branch each atmosphere entry takes, the rates
// their writers run at, the shared images, and the seams to the simulation services.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/error.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "core/package/motion_error.h"
#include "base/number_text.h"
#include "module_scene.h"
#include "helpers/swimmer_paths.h"

namespace zorvik {
namespace {

using test::AtmospherePackage;
using test::json;
using test::named;
using test::region;
using test::ScenePackage;
using test::SkyPackage;
using test::TreeFixture;
using test::TreeOptions;

class TreeModulesTest : public testing::Test {
protected:
    void SetUp() override { V2Diagnostics::resetAll(); }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

std::vector<std::string> zoneIds(const V2LayerTree& tree, const std::string& mode) {
    std::vector<std::string> ids;
    for (const V2ZoneRef& zone : tree.zones())
        if (zone->mode == mode) ids.push_back(zone->id);
    return ids;
}

TEST_F(TreeModulesTest, AtmosphereEntriesTakeTheirBranch) {
    struct Case {
        const char* variant;
        bool metal;
        bool fireflies;
        bool smoke;
        int particleLayers;
        int flying;
        int metalFireflies;
        std::vector<std::string> fireflyZones;
        std::size_t fireflyLayers;
        std::size_t smokeLayers;
    };
    const Case cases[] = {
        {"grid24", false, true, true, 8, 2, 0, {}, 4, 3},
        {"grid24", true, true, true, 8, 2, 2, {"fireflies-2"}, 2, 3},
        {"grid24", true, false, true, 8, 0, 0, {}, 0, 3},
        {"full", false, true, false, 2, 2, 0, {}, 4, 0},
        {"full", true, true, false, 2, 2, 2, {"fireflies-1"}, 2, 0},
        {"full", false, false, false, 2, 0, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.metal ? " metal" : "") + (c.fireflies ? "" : " no fireflies"));
        AtmospherePackage package(c.smoke);
        TreeFixture f;
        TreeOptions options = test::variant(c.variant, c.metal);
        options.tuning.fireflies = c.fireflies;
        const auto tree = f.build(package.load(), options);
        EXPECT_EQ(tree->particleLayers(), c.particleLayers);
        EXPECT_EQ(tree->flyingFireflies(), c.flying);
        EXPECT_EQ(tree->metalFireflies(), c.metalFireflies);
        EXPECT_EQ(zoneIds(*tree, "firefly"), c.fireflyZones);
        for (const V2ZoneRef& zone : tree->zones())
            if (zone->mode == "firefly") {
                EXPECT_EQ(zone->layer->superlayer(), tree->frontContainer());
            }
        EXPECT_EQ(named(tree->root(), "firefly").size(), c.fireflyLayers);
        EXPECT_EQ(named(tree->frontContainer(), "smoke").size(), c.smokeLayers);
        EXPECT_EQ(named(tree->frontContainer(), "leaf").size(), 2u);
        // Snow is behind the sprites: in effects, outside the front container.
        EXPECT_EQ(named(tree->root(), "particle").size(), 3u);
        EXPECT_TRUE(named(tree->frontContainer(), "particle").empty());
        // Without a grid, fireflies and leaves are keyframed; with one, they have writers.
        const auto leaves = named(tree->root(), "leaf");
        EXPECT_EQ(leaves[0]->hasAnimations(), tree->gridFPS() == 0);
        for (const LayerRef& firefly : named(tree->root(), "firefly"))
            EXPECT_EQ(firefly->hasAnimations(), tree->gridFPS() == 0);
        // Only flying fireflies (and leaves and snow on the grid) ask for ticks.
        EXPECT_EQ(tree->livingUpdates(), tree->gridFPS() > 0);
    }
    // Smoke without a grid goes to the keyframed particles, which do not draw smoke.
    AtmospherePackage smoky;
    TreeFixture f;
    try {
        f.build(smoky.load(), test::variant("full"));
        ADD_FAILURE() << "built";
    } catch (const MotionError& e) {
        EXPECT_EQ(e.errorCase(), MotionError::Case::unsupported);
    }
}

// Smoke, wandering fireflies and sprites alone do not make a tree tick when no zone is due.
TEST_F(TreeModulesTest, QuietWritersLeaveLivingUpdatesOff) {
    ScenePackage package(false);
    package.builder.addAsset("sprite.png", test::halvesPNG(32, 32, {255, 0, 0}, {0, 255, 0}), 32, 32, "png");
    package.builder.document["sprites"] = {test::sceneSprite()};
    json entries = test::atmosphere();
    entries.erase(entries.begin() + 3, entries.end());  // snow, smoke, wandering firefly
    entries.erase(entries.begin());
    package.builder.document["particles"] = entries;
    TreeFixture f;
    const auto tree = f.build(package.load(), test::variant("grid24"));
    EXPECT_FALSE(tree->livingUpdates());
    EXPECT_EQ(tree->gridUpdateCount(), 3u + 2u + 1u);  // puffs, fireflies, sprite
}

// How many ticks of one second at 120 Hz each writer lets through. The second starts at 1.2 s,
// where the shooting star is under way throughout.
TEST_F(TreeModulesTest, WritersRunAtTheirRates) {
    struct Case {
        const char* variant;
        std::set<std::string> rate12;
        std::map<std::string, int> ticks;  // per layer class
    };
    const Case cases[] = {
        {"grid24",
         {},
         {{"flipbook", 24}, {"meteor", 24}, {"twinkle", 12}, {"steam", 12}, {"sprite", 12}, {"drifter", 12}, {"bird", 120}}},
        {"grid24", {"flipbook"}, {{"flipbook", 12}}},
        {"full",
         {},
         {{"flipbook", 30}, {"meteor", 30}, {"twinkle", 12}, {"steam", 12}, {"sprite", 0}, {"drifter", 1}, {"bird", 120}}},
    };
    V2Diagnostics::setCounting(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        V2Diagnostics::setRate12(c.rate12);
        SkyPackage package;
        TreeFixture f;
        const auto tree = f.build(package.load(), test::variant(c.variant));
        constexpr double start = 1.2;
        V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), true, start - 1e-3);
        std::map<std::string, int> ticks;
        for (int k = 0; k < 120; ++k) {
            const V2WriteCounters::Counts before = V2WriteCounters::calls();
            V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, start + k / 120.0);
            const V2WriteCounters::Counts& after = V2WriteCounters::calls();
            for (const auto& [name, expected] : c.ticks) {
                const int raw = v2_layer_class::rawValue(*v2_layer_class::fromName(name));
                if (after[raw] > before[raw]) ++ticks[name];
            }
        }
        for (const auto& [name, expected] : c.ticks) EXPECT_EQ(ticks[name], expected) << name;
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

using test::FakeSimulations;
using test::json;
using test::named;
using test::region;
using test::ScenePackage;
using test::TreeFixture;
using test::TreeOptions;

json layerSwimmer() {
    return {{"files", {"fish.png"}}, {"width", 0.05}, {"loopsPerLap", 1}, {"path", test::ovalPath()},
            {"layer", "midground"}};
}
json underwaterSwimmer(bool zone) {
    json swimmer = {{"files", {"fish.png"}}, {"width", 0.05}, {"loopsPerLap", 1}, {"path", test::ovalPath()},
                    {"underwater", json::object()}};
    if (zone) swimmer["underwater"]["zone"] = "pond";
    return swimmer;
}

struct SwimmerPackage : ScenePackage {
    explicit SwimmerPackage(bool zone = true) : ScenePackage(false) {
        builder.addAsset("fish.png", test::solidPNG(16, 8, 255, 128, 0), 16, 8, "png");
        builder.document["zones"] = {test::waterZone()};
        builder.document["swimmers"] = {layerSwimmer(), underwaterSwimmer(zone)};
    }
};

class TreeSeamsTest : public testing::Test {
protected:
    void SetUp() override { V2Diagnostics::resetAll(); }
    void TearDown() override { V2Diagnostics::resetAll(); }
};

TEST_F(TreeSeamsTest, SwimmersAsLayersAndInsideTheirZone) {
    for (const bool zoned : {true, false}) {
        SCOPED_TRACE(zoned ? "under the pond" : "under no zone");
        SwimmerPackage package(zoned);
        TreeFixture f;
        const auto tree = f.build(package.load(), test::variant("grid24"));
        const auto& rec = *f.simulations.record;
        // The layer-drawn swimmer sits in the midground and moves at the grid rate.
        ASSERT_EQ(rec.swimmerLayers.size(), 1u);
        EXPECT_EQ(named(tree->midground(), "swimmer").size(), 1u);
        EXPECT_EQ(rec.blends, 1);
        EXPECT_TRUE(tree->livingUpdates());
        // The underwater one is a zone of its own in the effects, drawn by its pass.
        ASSERT_EQ(rec.swimmerPasses.size(), 1u);
        EXPECT_EQ(rec.swimmerPasses[0].index, 1);
        EXPECT_EQ(rec.swimmerPasses[0].water != nullptr, zoned);
        if (zoned) {
            EXPECT_EQ(rec.swimmerPasses[0].water->id, "pond");
        }
        const auto patches = named(tree->effects(), "swimmerPatch");
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(tree->zones().back()->layer, patches[0]);
        EXPECT_EQ(tree->classLayers().at("swimmer").size(), 2u);  // the swimmer layer and the patch
    }
    // The swimmer writer: once per grid slot, forced calls always, with the same flags.
    SwimmerPackage package;
    TreeFixture f;
    const auto tree = f.build(package.load(), test::variant("grid24"));
    auto& rec = *f.simulations.record;
    rec.calls.clear();
    for (int k = 0; k < 12; ++k) V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, 1 + k / 120.0);
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), true, 1.05);
    ASSERT_EQ(rec.count("swimmer"), 3 + 1);  // slots 24, 25, 26, then the forced call
    EXPECT_TRUE(rec.calls.back().forced);
    EXPECT_DOUBLE_EQ(rec.calls.back().time, 1.05);

    // A swimmer zone the factory declines refuses the scene.
    SwimmerPackage declined;
    TreeFixture g;
    g.zones.record->declineSwimmers = true;
    try {
        g.build(declined.load(), test::variant("grid24"));
        ADD_FAILURE() << "built";
    } catch (const MotionError& e) {
        EXPECT_EQ(e.errorCase(), MotionError::Case::invalid);
    }
}

struct RainPackage : ScenePackage {
    RainPackage() : ScenePackage(false) {
        builder.document["loopSeconds"] = 12;
        builder.document["period"] = 72;
        builder.document["rainGlass"] = {{{"panes", {region(0.1, 0.1, 0.4, 0.6)}},
                                          {"light", {{"u", 0.5}, {"v", -0.2}}},
                                          {"seed", 11}}};
    }
};

TEST_F(TreeSeamsTest, RainPanesTheirBeadZonesAndRates) {
    struct Case {
        const char* variant;
        bool rainMetal;
        std::size_t trails;  // per runner slot
        bool beadZone;
        int runners, beads;  // calls over one second of 120 Hz ticks
    };
    const Case cases[] = {
        {"grid24", true, 16, true, 24, 0},
        {"grid24", true, 1, true, 24, 0},
        {"grid24", false, 16, false, 24, 12},
        {"full", true, 16, false, 30, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " trails " + std::to_string(c.trails));
        V2Diagnostics::setRainMetal(c.rainMetal);
        RainPackage package;
        TreeFixture f;
        f.simulations.record->trailsPerSlot = c.trails;
        const auto tree = f.build(package.load(), test::variant(c.variant));
        auto& rec = *f.simulations.record;
        ASSERT_EQ(rec.rainLayers.size(), 1u);
        const auto& request = rec.rainLayers[0];
        EXPECT_EQ(request.beadsAsLayers, !c.beadZone);
        EXPECT_EQ(request.parent, tree->effects());
        const std::string key = "rain:test-theme:11:" + numberText(640 / 1536.0) + ":1.0";
        ASSERT_TRUE(f.resources.imageCaches.contains(key));
        EXPECT_EQ(request.cache, f.resources.imageCaches.at(key));

        const auto panes = named(tree->effects(), "rainPane");
        ASSERT_EQ(panes.size(), 1u);
        const std::size_t slots = request.model->runnersByPane.at(0).size();
        ASSERT_GT(slots, 0u);
        const auto beads = named(panes[0], "rainBead");
        ASSERT_EQ(beads.size(), c.beadZone ? 1u : 0u);
        if (c.beadZone) {
            // Beneath the runner trails, or on top of a pane holding fewer layers; framed in
            // the pane's coordinates.
            const auto& sublayers = panes[0]->sublayers();
            const std::size_t at = std::find(sublayers.begin(), sublayers.end(), beads[0]) - sublayers.begin();
            EXPECT_EQ(at, std::min(16 * slots, sublayers.size() - 1));
            EXPECT_EQ(beads[0]->frame(), (Rect{0, 0, panes[0]->frame().width, panes[0]->frame().height}));
            EXPECT_EQ(tree->zones().back()->layer, beads[0]);
        }
        rec.calls.clear();
        for (int k = 0; k < 120; ++k)
            V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, 2 + (k + 0.5) / 120.0);
        EXPECT_EQ(rec.count("runners"), c.runners);
        EXPECT_EQ(rec.count("beads"), c.beads);
    }
    // Rain switched off: no panes, no zones, no writer.
    RainPackage package;
    TreeFixture f;
    TreeOptions options = test::variant("grid24");
    options.rainEnabled = false;
    const auto tree = f.build(package.load(), options);
    EXPECT_TRUE(f.simulations.record->rainLayers.empty());
    EXPECT_TRUE(named(tree->root(), "rainPane").empty());
    EXPECT_EQ(tree->gridUpdateCount(), 0u);
    EXPECT_TRUE(tree->zones().empty());
}

// Two trees of one apply share their derived images, found under their documented keys.
TEST_F(TreeSeamsTest, DerivedImagesAreSharedUnderTheirKeys) {
    test::SkyPackage sky;
    test::AtmospherePackage air;
    const auto skyTheme = sky.load(), airTheme = air.load();
    TreeFixture first;
    first.build(skyTheme, test::variant("grid24"));
    first.build(airTheme, test::variant("grid24"));
    const auto firstAir = first.tree;
    TreeFixture second;
    second.sharedResources = &first.resources;
    second.build(airTheme, test::variant("grid24"));
    const auto images = first.resources.images;
    const auto has = [&](const std::string& key) { return images.contains(key); };
    // The twinkle of size 6 dp (2.5 points) in 0xFFFF80, its stops at alpha bytes 178, 50, 0.
    const auto stop = [](std::uint32_t alpha) { return numberText(double((alpha << 24) | 0xFFFF80u)); };
    EXPECT_TRUE(has("twinkle:2.5:[" + stop(178) + ", " + stop(50) + ", " + stop(0) + "]:1.0"));
    EXPECT_TRUE(has("steam:false"));
    EXPECT_TRUE(has("sprite:sprite.png:(0.0, 0.0, 32.0, 32.0)"));
    EXPECT_TRUE(has("leaf:leaves.png:(0.0, 0.0, 8.0, 8.0)"));
    int glows = 0;
    for (const auto& [key, image] : images)
        if (key.rfind("firefly:16772744.0:", 0) == 0 && key.ends_with(":1.0")) ++glows;
    EXPECT_EQ(glows, 4);  // one per firefly size
    const auto a = named(firstAir->root(), "firefly"), b = named(second.tree->root(), "firefly");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i]->contents() == b[i]->contents());
    const auto leavesA = named(firstAir->root(), "leaf"), leavesB = named(second.tree->root(), "leaf");
    EXPECT_TRUE(leavesA[0]->contents() == leavesB[0]->contents());

    // At a backing scale of 2 the glow's key ends in "2.0" after its whole pixel side.
    TreeFixture sharp;
    TreeOptions options = test::variant("grid24");
    options.scale = 2;
    sharp.build(airTheme, options);
    int sharpGlows = 0;
    for (const auto& [key, image] : sharp.resources.images) {
        if (key.rfind("firefly:", 0) != 0) continue;
        ++sharpGlows;
        EXPECT_TRUE(key.ends_with(":2.0")) << key;
        const std::string side = key.substr(0, key.size() - 4);
        const std::string digits = side.substr(side.rfind(':') + 1);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << key;
        EXPECT_EQ(image->width(), std::stoi(digits));
    }
    EXPECT_EQ(sharpGlows, 4);
}

// A faded element costs its layer's opacity read and nothing else unless forced.
TEST_F(TreeSeamsTest, FadedElementsAreSkippedWhole) {
    V2Diagnostics::setCounting(true);
    test::SkyPackage package;
    package.builder.document["steam"][0]["alpha"] = 0;
    TreeFixture f;
    const auto tree = f.build(package.load(), test::variant("grid24"));
    const auto puffs = named(tree->root(), "steam");
    const Rect before = puffs[0]->bounds();
    const auto steamCalls = [] {
        return V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::steam)];
    };
    const auto start = steamCalls();
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, 1.5);
    EXPECT_EQ(steamCalls(), start);
    EXPECT_EQ(puffs[0]->bounds(), before);
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), true, 1.5);
    EXPECT_EQ(steamCalls(), start + 7 * 4);
}

// Leaves without a grid carry five tracks over the period that no diagnostic variant freezes;
// fireflies' tracks belong to the "fireflies" group.
TEST_F(TreeSeamsTest, KeyframedLeavesAreNeverFrozen) {
    for (const char* name : {"full", "ca-fireflies", "ca-other"}) {
        SCOPED_TRACE(name);
        test::AtmospherePackage package(false);
        TreeFixture f;
        const auto tree = f.build(package.load(), test::variant(name));
        for (const LayerRef& leaf : named(tree->root(), "leaf")) {
            EXPECT_EQ(leaf->animationKeys().size(), 5u);
            for (const char* key : {"position", "opacity", "transform", "bounds", "contents"}) {
                const KeyframeAnimation* animation = leaf->animation(key);
                ASSERT_NE(animation, nullptr) << key;
                EXPECT_EQ(animation->speed, 1);
                EXPECT_DOUBLE_EQ(animation->duration, 8);
            }
        }
        const bool frozen = std::string(name) == "ca-other";
        for (const LayerRef& firefly : named(tree->root(), "firefly"))
            EXPECT_EQ(firefly->animation("position")->speed, frozen ? 0 : 1);
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// Without a grid, flying fireflies and leaves would bake a pose per twelfth of a second over the
// whole period: over a day that is a million poses each, so the scene is refused instead.
TEST(TreeTrackCapTest, DayLongBakedTracksAreRefused) {
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "leaves" : "flying fireflies");
        test::ScenePackage package(false);
        package.builder.document["loopSeconds"] = 12;
        package.builder.document["period"] = 86400;
        test::json entries = test::json::array();
        for (const test::json& entry : test::atmosphere(false))
            if (leaves ? entry["kind"] == "LEAF" : entry.contains("flight")) entries.push_back(entry);
        package.builder.document["particles"] = entries;
        if (leaves) package.builder.addAsset("leaves.png", test::solidPNG(16, 8, 200, 120, 0), 16, 8, "png");
        test::TreeFixture f;
        const auto theme = package.load();
        try {
            f.build(theme, test::variant("full"));
            ADD_FAILURE() << "built";
        } catch (const MotionError& e) {
            EXPECT_EQ(e.errorCase(), MotionError::Case::invalid);
        }
        // On the grid the same scene is evaluated per tick and builds.
        test::TreeFixture g;
        EXPECT_NO_THROW(g.build(theme, test::variant("grid24")));
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// Where the variants and scene versions put the sky modules, and what stays keyframed.
TEST(TreeSkyPlacementTest, VariantsAndVersionsPlaceTheSkyModules) {
    // "no-sprites-blinks" drops the sprites and keeps the rest.
    test::SkyPackage sky;
    test::TreeFixture f;
    const auto tree = f.build(sky.load(), test::variant("no-sprites-blinks"));
    EXPECT_TRUE(named(tree->root(), "sprite").empty());
    EXPECT_EQ(named(tree->root(), "drifter").size(), 2u);
    EXPECT_EQ(named(tree->midground(), "drifter").size(), 2u);
    EXPECT_EQ(named(tree->midground(), "drifterGlow").size(), 2u);

    // A keyed flipbook has two layers; a drifter in the sky goes to the sky drifter layer.
    test::SkyPackage keyed;
    keyed.builder.document["flipbooks"][0] = {{"files", {"f0.png", "f1.png"}}, {"u", 0.45}, {"v", 0.6},
                                              {"width", 0.1}, {"keys", {{{"at", 0}, {"file", 0}}, {{"at", 0.5}, {"file", 1}}}}};
    keyed.builder.document["drifters"][0]["layer"] = "sky";
    test::TreeFixture g;
    const auto keyedTree = g.build(keyed.load(), test::variant("grid24"));
    EXPECT_EQ(named(keyedTree->root(), "flipbook").size(), 2u);
    const auto& sky2 = keyedTree->skyContainer()->sublayers();
    ASSERT_EQ(sky2.size(), 2u);
    EXPECT_EQ(named(sky2[1], "drifter").size(), 2u);  // the star layer first, then the drifters
    EXPECT_EQ(named(sky2[0], "twinkle").size(), 2u);

    // Version 1: a "sky" twinkle goes into the effects, shooting stars are keyframed and unnamed.
    test::Version1Package v1({{"loopSeconds", 12},
                              {"twinkles", {{{"u", 0.5}, {"v", 0.1}, {"layer", "sky"}}}},
                              {"shootingStars", {{{"fromU", 0.1}, {"fromV", 0.1}, {"toU", 0.5}, {"toV", 0.3}}}}});
    test::TreeFixture h;
    const auto old = h.build(v1.load(), test::variant("full"));
    EXPECT_EQ(old->skyContainer(), nullptr);
    EXPECT_EQ(named(old->effects(), "twinkle").size(), 2u);
    EXPECT_TRUE(named(old->root(), "meteor").empty());
    std::size_t animated = 0;
    for (const LayerRef& layer : old->effects()->sublayers())
        if (layer->name().empty() && layer->hasAnimations()) ++animated;
    EXPECT_EQ(animated, 25u);
    EXPECT_EQ(old->gridUpdateCount(), 1u);  // the twinkle's writer only
}

}  // namespace
}  // namespace zorvik

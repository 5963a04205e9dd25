// The simulated and sky modules of a tree: which branch each atmosphere entry takes, the rates
// their writers run at, the shared images, and the seams to the simulation services.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/error.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "core/package/motion_error.h"
#include "module_scene.h"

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

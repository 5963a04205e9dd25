// Rain on glass through the layer tree and its standard services: each pane gets its layers and,
// on a frame grid, a rain zone above its trails; the composed wallpaper closes its loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

// The output size in points, also used as the size of the PNG master.
constexpr int kWidth = 320, kHeight = 180;

// Builds a theme package with a 60-second period and two panes; its 300 beads are the count that
// the test without GPU beads expects as layers.
std::shared_ptr<const DesktopTheme> rainTheme() {
    test::V2PackageBuilder builder;
    builder.document["loopSeconds"] = 12;
    builder.document["period"] = 60;
    builder.document["referenceWidth"] = 320;
    builder.setPNGMaster(kWidth, kHeight);
    builder.document["rainGlass"] = {
        {{"panes",
          {{{"left", 0.05}, {"top", 0.1}, {"right", 0.45}, {"bottom", 0.9}},
           {{"left", 0.55}, {"top", 0.1}, {"right", 0.95}, {"bottom", 0.9}}}},
         {"light", {{"u", 0.5}, {"v", 0}}},
         {"beads", 300},
         {"beadSeconds", 4},
         {"runners", 4},
         {"runnerSeconds", 15},
         {"trailSeconds", 1}}};
    builder.write();
    return DesktopTheme::load(builder.directory(), "test-theme");
}

std::shared_ptr<V2LayerTree> makeTree(const std::shared_ptr<const DesktopTheme>& theme, V2SceneResources& resources) {
    V2LayerTree::Arguments a;
    a.theme = theme;
    // The still image is made at the tree's own size and scale 1, and the test below compares
    // frames against this same image.
    a.still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
    a.resources = &resources;
    a.width = kWidth;
    a.height = kHeight;
    a.epoch = hostTime();
    return V2LayerTree::make(a);
}

std::vector<LayerRef> panesOf(const V2LayerTree& tree) {
    std::vector<LayerRef> panes;
    // Keeps only the effects sublayers named rainPane, in their order in the tree.
    for (const LayerRef& layer : tree.effects()->sublayers())
        if (layer->name() == "rainPane") panes.push_back(layer);
    return panes;
}

TEST(RainTree, EachPanesBeadsAreARainZoneJustAboveItsTrails) {
    // Resets the diagnostics so that a setting left by another test, such as turning GPU beads
    // off, does not change this tree.
    V2Diagnostics::resetAll();
    // runUntil below drains the main queue on this thread.
    MainQueue::shared().adoptCurrentThread();
    const auto theme = rainTheme();
    V2SceneResources resources;
    const auto tree = makeTree(theme, resources);
    const auto panes = panesOf(*tree);
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_EQ(tree->zones().size(), 2u);
    for (std::size_t k = 0; k < panes.size(); ++k) {
        const V2ZoneRef& zone = tree->zones()[k];
        EXPECT_EQ(zone->id, "rain-" + std::to_string(k));
        const auto& children = panes[k]->sublayers();
        const auto at = std::find(children.begin(), children.end(), zone->layer);
        ASSERT_NE(at, children.end());
        const auto index = static_cast<std::size_t>(at - children.begin());
        // The zone layer must sit at a nonzero index that is a multiple of 16, between the pane's
        // trail and its residue.
        EXPECT_GT(index, 0u);
        EXPECT_EQ(index % 16, 0u);
        EXPECT_EQ(children[index - 1]->name(), "rainTrail");
        EXPECT_EQ(children[index + 1]->name(), "rainResidue");
        // Exactly one layer named rainBead is left in each pane.
        EXPECT_EQ(std::count_if(children.begin(), children.end(), [](const LayerRef& l) { return l->name() == "rainBead"; }),
                  1);
        // The zone's layer lies over its pane, in the pane's coordinates.
        EXPECT_EQ(zone->layer->frame(), (Rect{0, 0, panes[k]->frame().width, panes[k]->frame().height}));
    }
    EXPECT_EQ(resources.rainPasses.size(), 2u);

    // The wallpaper at a time and one period later: the same bytes, with beads on the glass.
    const LayerRef host = layertest::makeHost(kWidth, kHeight);
    host->addSublayer(tree->root());
    auto batch = V2ZoneServices::standard().makeFrameBatch();
    // Pauses the tree at t, submits every zone at t, and runs the main queue until each zone has
    // published t, then renders the host.
    const auto frameAt = [&](double t) {
        tree->pause(t);
        std::vector<V2ZoneServices::ZoneRender> renders;
        for (const V2ZoneRef& zone : tree->zones()) renders.push_back({zone, t});
        EXPECT_TRUE(batch(renders, true, false, {}));
        EXPECT_TRUE(MainQueue::shared().runUntil(
            [&] {
                return std::all_of(tree->zones().begin(), tree->zones().end(),
                                   [&](const V2ZoneRef& z) { return z->publishedTime == t; });
            },
            20));
        return layertest::render(*host, kWidth, kHeight, hostTime());
    };
    const ImageRef still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
    // 63.25 is 3.25 plus the theme's period of 60.
    const ImageRef first = frameAt(3.25), later = frameAt(63.25);
    if (const char* folder = std::getenv("ZORVIK_TEST_PNG")) writePNG(std::filesystem::path(folder) / "rain-tree.png", *first);
    // More than 500 bytes must differ from the still image, which shows that beads were drawn; the
    // frame one period later must match byte for byte.
    EXPECT_GT(layertest::differingBytes(*first, *still), 500);
    EXPECT_EQ(layertest::differingBytes(*first, *later), 0);
}

TEST(RainTree, WithoutGPUBeadsThePanesHoldBeadLayersAndNoZones) {
    V2Diagnostics::resetAll();
    // With GPU beads turned off, no zones are made and every bead stays a layer in its pane.
    V2Diagnostics::setRainMetal(false);
    const auto theme = rainTheme();
    V2SceneResources resources;
    const auto tree = makeTree(theme, resources);
    EXPECT_TRUE(tree->zones().empty());
    int beads = 0;
    for (const LayerRef& pane : panesOf(*tree))
        for (const LayerRef& layer : pane->sublayers()) beads += layer->name() == "rainBead";
    EXPECT_EQ(beads, 300);
    // Resets again so that the disabled GPU beads do not carry over into later tests.
    V2Diagnostics::resetAll();
}

}  // namespace
}  // namespace zorvik
